"""The x86 builds' root tree: Debian with 32- and 64-bit Wine and a WoW64 prefix,
built once into a machine-wide cache, and commands run in it on this machine's own
kernel, in namespaces of their own.

The tree lives outside any clone (NATIVELIB_GUEST_CACHE, by default
/var/cache/nativelib-guest), in a folder keyed by its recipe: the suite, the
packages, the functions below that build it and this machine's apt sources. The
Wine prefix is made in the tree where this machine's kernel runs the tree's 32-bit
Wine; where it does not, the guest (guest.py) boots a disk image of the tree under
qemu's emulator and makes it there.

A run mounts the tree read-only under a scratch layer in memory, so that every run
starts from the pristine prefix and writes nothing back, with proc, sysfs, devpts
and scratch folders as the guest's init mounts them and a shared folder at its own
path. It has mount, process, network, IPC and host-name namespaces of its own:
whatever it mounts, starts or makes (network namespaces, veth links, a Wine server)
ends with it however it ends, killed too."""
import glob
import hashlib
import inspect
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CACHE = os.environ.get("NATIVELIB_GUEST_CACHE", "/var/cache/nativelib-guest")
SUITE = "bookworm"
PACKAGES = ["wine", "wine64", "wine32:i386", "python3", "iproute2", "kmod", "procps", "mount"]
PREFIX = "/root/.wine"
# The exit code of a run whose tree could not be set up, or of a guest that died.
FAILED = 125
# What a run's command finds in its environment, as in the guest.
ENVIRONMENT = {"HOME": "/root", "LANG": "C.UTF-8",
               "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}
# Handed on from the caller: CI (a test inside fails where it would otherwise
# skip) and make check's marks, by which its processes are found and ended.
HANDED_ON = ("CI", "NATIVELIB_CHECK_RUN", "NATIVELIB_CHECK_OWNER")
# Asks for the guest even where this kernel could run the tests.
IN_GUEST = "NATIVELIB_X86_IN_GUEST"
# Asks for the prefix to be made in the guest even where this kernel could make it.
PREFIX_IN_EMULATOR = "NATIVELIB_GUEST_PREFIX_IN_EMULATOR"


def fail(message, code=FAILED):
    print(f"guest: {message}", file=sys.stderr, flush=True)
    sys.exit(code)


def sources():
    """This machine's own Debian apt sources: the tree comes from the same mirrors."""
    found = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.sources")) + \
            sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if os.path.isfile(path):
            text = open(path).read()
            if any("/debian" in line for line in text.splitlines() if not line.lstrip().startswith("#")):
                found.append(path)
    if not found:
        fail("no Debian apt source on this machine")
    return found


def in_private_mounts(command, network=False):
    """The command in a mount namespace of its own, with a process namespace of its
    own (and a network one, when asked): whatever it mounts, and whatever it leaves
    running, ends with it however it ends, even killed, and nothing is left mounted
    in the cache's folders."""
    return ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child"] + \
        (["--net", "--ipc", "--uts"] if network else []) + ["--"] + command


def elf_program(machine):
    """A static 32-bit ELF program of 84 bytes for the given machine whose i386 code
    exits with 0: the smallest question of whether this kernel runs such a program."""
    code = bytes.fromhex("b801000000" "31db" "cd80")  # exit(0) by int 0x80
    base, headers = 0x08048000, 52 + 32
    size = headers + len(code)
    elf = b"\x7fELF" + bytes([1, 1, 1, 0]) + bytes(8) + struct.pack(
        "<HHIIIIIHHHHHH", 2, machine, 1, base + headers, 52, 0, 0, 52, 32, 1, 0, 0, 0)
    program_header = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
    return elf + program_header + code


EM_386 = 3


def kernel_runs(machine):
    """Whether this machine's kernel runs a 32-bit program for machine."""
    folder = CACHE if os.access(CACHE, os.W_OK) else None
    with tempfile.TemporaryDirectory(dir=folder, prefix="probe-") as scratch:
        path = os.path.join(scratch, "exit0")
        with open(path, "wb") as program:
            program.write(elf_program(machine))
        os.chmod(path, 0o755)
        try:
            return subprocess.run([path], capture_output=True, timeout=30).returncode == 0
        except OSError:
            return False


def kernel_runs_32_bit():
    """Whether this machine's kernel runs a 32-bit x86 program (a kernel built
    without IA-32 emulation, or booted with it off, does not)."""
    return kernel_runs(EM_386)


def wine_runs(tree):
    """Whether this machine's kernel runs the tree's 32-bit Wine."""
    script = f"mount -t proc proc {shlex.quote(tree)}/proc && " \
             f"exec chroot {shlex.quote(tree)} /usr/lib/wine/wine --version"
    try:
        done = subprocess.run(in_private_mounts(["sh", "-c", script]), capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return False
    return done.returncode == 0


def has_prefix(tree):
    return os.path.isdir(os.path.join(tree + PREFIX, "drive_c", "windows", "syswow64"))


def where(tree=None):
    """Where the x86 tests run, and why: ("tree", ...) on this machine's kernel, or
    ("guest", ...) under the emulator. Given the tree, also whether its Wine runs
    here and its prefix was made here."""
    if os.environ.get(IN_GUEST) == "1":
        return "guest", f"{IN_GUEST}=1 asks for the guest"
    if not kernel_runs_32_bit():
        return "guest", "this machine's kernel runs no 32-bit program"
    if tree is not None and not wine_runs(tree):
        return "guest", "this machine's kernel does not run the root tree's 32-bit Wine"
    if tree is not None and not has_prefix(tree):
        return "guest", "the root tree's Wine prefix was made in the guest"
    return "tree", "this machine's kernel runs 32-bit programs"


# Makes the WoW64 prefix, once, for every run to start from as it was left.
MAKE_PREFIX = f"export HOME=/root LANG=C.UTF-8 WINEPREFIX={PREFIX} WINEDEBUG=-all\n" \
              "/usr/lib/wine/wine64 wineboot -i && /usr/lib/wine/wineserver64 -w\n" \
              f"test -d {PREFIX}/drive_c/windows/syswow64 && test -d {PREFIX}/drive_c/windows/system32\n"


def scratch_mounts(root):
    """Mounts proc, sysfs, devpts and scratch folders in the tree at root, as the
    guest's init does; the tree's /dev nodes are its own."""
    return "".join(f"need mount -t {kind} {kind} {root}{where}\n" for kind, where in (
        ("proc", "/proc"), ("sysfs", "/sys"), ("tmpfs", "/tmp"), ("tmpfs", "/run"), ("tmpfs", "/dev/shm"))) + \
        f"need mount -t devpts -o newinstance,ptmxmode=0666 devpts {root}/dev/pts\n"


# Each step of setting a tree up, failing the whole with FAILED and its words.
NEED = f'need() {{ "$@" || {{ echo "guest: $* failed" >&2; exit {FAILED}; }}; }}\n'


def make_prefix(tree):
    made = subprocess.run(in_private_mounts(["sh", "-c", NEED + scratch_mounts(shlex.quote(tree)) +
                                             f"exec chroot {shlex.quote(tree)} /bin/sh -c "
                                             f"{shlex.quote(MAKE_PREFIX)}\n"]),
                          capture_output=True, timeout=900)
    if made.returncode != 0:
        fail(f"making the Wine prefix in the root tree failed ({made.returncode}):\n"
             f"{made.stderr.decode(errors='replace')[-3000:]}")


def build_tree(tree):
    """The root tree from the machine's apt sources, and the prefix in it where this
    machine's kernel runs its 32-bit Wine."""
    started = time.monotonic()
    excluded = [f"--dpkgopt=path-exclude=/usr/share/{p}/*" for p in ("doc", "man", "info", "locale")]
    command = in_private_mounts(["mmdebstrap", "--quiet", "--variant=essential", "--architectures=amd64,i386",
                                 "--include=" + ",".join(PACKAGES), "--aptopt=APT::Install-Recommends \"false\""] +
                                excluded + [SUITE, tree] + sources())
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        fail(f"mmdebstrap failed ({done.returncode}):\n{done.stderr.decode(errors='replace')[-3000:]}")
    print(f"guest: root tree in {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)
    if os.environ.get(PREFIX_IN_EMULATOR) != "1" and kernel_runs_32_bit() and wine_runs(tree):
        make_prefix(tree)
        print(f"guest: Wine prefix made here, at {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)


def tree_key():
    digest = hashlib.sha256()
    digest.update(repr((SUITE, PACKAGES, PREFIX, MAKE_PREFIX)).encode())
    for function in (build_tree, make_prefix, scratch_mounts, in_private_mounts):
        digest.update(inspect.getsource(function).encode())
    for path in sources():
        digest.update(open(path, "rb").read())
    return digest.hexdigest()[:16]


def release_mounts(folder):
    """Unmounts whatever is mounted below folder, deepest first: a root tree that an
    earlier build, stopped halfway, may have left mounted (before the builds ran in
    a mount namespace of their own), so that removing the folder removes only its
    own files."""
    inside = os.path.realpath(folder) + os.sep
    with open("/proc/self/mountinfo") as mounts:
        points = [line.split()[4].encode().decode("unicode_escape") for line in mounts]
    for point in sorted((p for p in points if p.startswith(inside)), key=len, reverse=True):
        subprocess.run(["umount", "--lazy", point], capture_output=True)


def remove(folder):
    release_mounts(folder)
    shutil.rmtree(folder, ignore_errors=True)


def folder_of_tree():
    return os.path.join(CACHE, tree_key())


def ensure_tree():
    """The cache's folder of the current tree (its tree/ and the scratch mount point
    of its runs, mnt/), built first when the cache lacks it; the caller holds the
    cache's lock. Older trees, and their images, go once this one is there."""
    folder = folder_of_tree()
    if os.path.exists(os.path.join(folder, "ready")):
        return folder
    print(f"guest: building the root tree into {folder} (a minute or two, once)", file=sys.stderr, flush=True)
    remove(folder)
    os.makedirs(os.path.join(folder, "mnt"))
    build_tree(os.path.join(folder, "tree"))
    open(os.path.join(folder, "ready"), "w").close()
    for old in glob.glob(os.path.join(CACHE, "*")):
        if os.path.isdir(old) and old != folder:
            remove(old)
    return folder


def run(folder, command, share, timeout):
    """Runs command (a list) in the tree of folder, in share's folder when given;
    returns its exit code, FAILED when the tree could not be set up, None when it
    did not finish within timeout seconds (it is then ended, whole)."""
    root = os.path.join(folder, "mnt")
    merged = f"{root}/root"
    script = NEED + \
        f"need mount -t tmpfs -o mode=0755 scratch {root}\n" \
        f"need mkdir {root}/upper {root}/work {merged}\n" \
        f"need mount -t overlay overlay -o lowerdir={os.path.join(folder, 'tree')},upperdir={root}/upper," \
        f"workdir={root}/work {merged}\n" + scratch_mounts(merged)
    inside = shlex.join(command)
    if share:
        script += f"need mkdir -p {shlex.quote(merged + share)}\n" \
                  f"need mount --bind {shlex.quote(share)} {shlex.quote(merged + share)}\n"
        inside = f"cd {shlex.quote(share)} && exec {inside}"
    environment = dict(ENVIRONMENT, **{name: os.environ[name] for name in HANDED_ON if name in os.environ})
    script += f"exec chroot {merged} /usr/bin/env -i " + \
        " ".join(shlex.quote(f"{name}={value}") for name, value in environment.items()) + \
        f" /bin/sh -c {shlex.quote(inside)}\n"
    job = subprocess.Popen(in_private_mounts(["sh", "-c", script], network=True), stdin=subprocess.DEVNULL)
    try:
        return job.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    finally:
        # Stopped, timed out or interrupted: unshare's end takes the namespaces'
        # first process, and with it every process inside, down.
        if job.poll() is None:
            job.kill()
            job.wait()
