"""A 32-bit Windows test guest: Debian with 32- and 64-bit Wine in a WoW64 prefix,
booted under qemu's full-system emulator, for the x86 builds this machine cannot run.

    guest.py image                         build the image unless the cache has it
    guest.py run [--share DIR] [--timeout S] -- COMMAND ...

The image lives in a machine-wide cache outside any clone (NATIVELIB_GUEST_CACHE,
by default /var/cache/nativelib-guest), keyed by its recipe: this file, the guest's
init, the package list, the kernel and the apt sources. A run boots it with qemu's
snapshot=on, so every run starts from the pristine prefix made when the image was
built; DIR is shared at the same path inside, and COMMAND's standard output,
standard error and exit code become the run's own. A guest that dies or hangs is
reported with the console's last lines and exit code 125.

The image's Wine prefix is made on this machine, in the root tree, where this
machine's kernel runs 32-bit programs: in seconds, where the guest's emulator
takes minutes. Where it does not, the guest makes it. Either way it is the same
Wine of the same tree, booted once in the same folder."""
import argparse
import glob
import hashlib
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from owned import claim  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.environ.get("NATIVELIB_GUEST_CACHE", "/var/cache/nativelib-guest")
SUITE = "bookworm"
PACKAGES = ["wine", "wine64", "wine32:i386", "python3", "iproute2", "kmod", "procps", "mount"]
# Loaded by the init in this order, each after the modules it depends on.
MODULES = ["crc32c_generic", "virtio_pci", "virtio_blk", "ext4", "9pnet_virtio", "9p", "veth"]
IMAGE_SIZE = "6G"
PREFIX = "/root/.wine"
GUEST_FAILED = 125
SKIP = 77

# qemu 7.2's TCG with SMAP on faults the user-mode iret that Wine uses.
QEMU = ["qemu-system-x86_64", "-accel", "tcg,thread=multi", "-cpu", "max,-smap", "-smp", "2",
        "-m", "3072", "-nodefaults", "-no-reboot", "-display", "none", "-monitor", "none"]


def fail(message, code=GUEST_FAILED):
    print(f"guest: {message}", file=sys.stderr, flush=True)
    sys.exit(code)


def prerequisites():
    """A non-root user off CI skips; under CI, or as root, a missing tool fails."""
    if os.geteuid() != 0:
        if os.environ.get("CI") == "true":
            fail("the guest needs root under CI")
        print("SKIP: the guest needs root", file=sys.stderr)
        sys.exit(SKIP)
    missing = [tool for tool in ("qemu-system-x86_64", "mmdebstrap", "mke2fs", "cpio") if not shutil.which(tool)]
    if not os.path.exists("/bin/busybox"):
        missing.append("busybox")
    if missing:
        fail(f"missing {', '.join(missing)}: run scripts/install-deps")


def kernel():
    """The newest Debian amd64 kernel installed on this machine: its version and image."""
    images = glob.glob("/boot/vmlinuz-*-amd64")
    if not images:
        fail("no Debian amd64 kernel in /boot: run scripts/install-deps")
    versions = [os.path.basename(i)[len("vmlinuz-"):] for i in images]
    newest = subprocess.run(["sort", "-V"], input="\n".join(versions), capture_output=True,
                            text=True).stdout.split()[-1]
    return newest, f"/boot/vmlinuz-{newest}"


def sources():
    """This machine's own Debian apt sources: the guest reaches the same mirrors."""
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


def recipe_key():
    version, image = kernel()
    digest = hashlib.sha256()
    for path in (os.path.abspath(__file__), os.path.join(HERE, "init")):
        digest.update(open(path, "rb").read())
    digest.update(repr((SUITE, PACKAGES, MODULES, IMAGE_SIZE, version, os.path.getsize(image))).encode())
    for path in sources():
        digest.update(open(path, "rb").read())
    return digest.hexdigest()[:16]


def module_order(version):
    """The module files to load, each after its dependencies, from modules.dep."""
    base = f"/lib/modules/{version}"
    depends = {}
    for line in open(os.path.join(base, "modules.dep")):
        path, _, rest = line.partition(":")
        depends[path] = rest.split()

    def name(path):
        return os.path.basename(path)[:-len(".ko")].replace("-", "_")
    by_name = {name(path): path for path in depends}
    order = []

    def visit(path):
        for dependency in depends[path]:
            visit(dependency)
        if path not in order:
            order.append(path)
    for module in MODULES:
        if module not in by_name:
            fail(f"kernel {version} has no module {module}")
        visit(by_name[module])
    return [(name(path), os.path.join(base, path)) for path in order]


def run_checked(command, what, **kw):
    done = subprocess.run(command, capture_output=True, **kw)
    if done.returncode != 0:
        fail(f"{what} failed ({done.returncode}):\n{done.stderr.decode(errors='replace')[-3000:]}")
    return done


def build_initramfs(version, target):
    with tempfile.TemporaryDirectory() as root:
        for folder in ("bin", "dev", "proc", "sys", "newroot", "modules"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy("/bin/busybox", os.path.join(root, "bin", "busybox"))
        shutil.copy(os.path.join(HERE, "init"), os.path.join(root, "init"))
        os.chmod(os.path.join(root, "init"), 0o755)
        names = []
        for name, path in module_order(version):
            shutil.copy(path, os.path.join(root, "modules", name + ".ko"))
            names.append(name)
        with open(os.path.join(root, "modules", "order"), "w") as order:
            order.write("\n".join(names) + "\n")
        listed = run_checked(["find", "."], "listing the initramfs", cwd=root).stdout
        archive = run_checked(["cpio", "-o", "-H", "newc", "--quiet"], "cpio", cwd=root, input=listed).stdout
        with open(target, "wb") as out:
            out.write(archive)


# Makes the WoW64 prefix, once, for every run to start from as it was left.
MAKE_PREFIX = f"export HOME=/root LANG=C.UTF-8 WINEPREFIX={PREFIX} WINEDEBUG=-all\n" \
              "/usr/lib/wine/wine64 wineboot -i && /usr/lib/wine/wineserver64 -w\n" \
              f"test -d {PREFIX}/drive_c/windows/syswow64 && test -d {PREFIX}/drive_c/windows/system32\n"


def in_private_mounts(command):
    """The command in a mount namespace of its own, with a process namespace of its
    own: whatever it mounts, and whatever it leaves running, ends with it however it
    ends, even killed, and nothing is left mounted in the cache's folders."""
    return ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child", "--"] + command


# The exit code of making the prefix in the tree when this machine's kernel cannot
# run the tree's 32-bit Wine.
NO_32_BIT = 3


def prefix_in_tree(tree):
    """Makes the prefix in the root tree on this machine; False, having done nothing,
    where this machine's kernel cannot run the tree's 32-bit Wine."""
    if os.environ.get("NATIVELIB_GUEST_PREFIX_IN_EMULATOR") == "1":
        return False
    # The tree's /dev nodes are its own; the scratch folders are fresh, as in the guest.
    script = "set -e\n" + "".join(f"mount -t {kind} {kind} {tree}{where}\n" for kind, where in (
        ("proc", "/proc"), ("sysfs", "/sys"), ("tmpfs", "/tmp"), ("tmpfs", "/run"), ("tmpfs", "/dev/shm"))) + \
        f"mount -t devpts -o newinstance,ptmxmode=0666 devpts {tree}/dev/pts\n" + \
        f"chroot {tree} /usr/lib/wine/wine --version >/dev/null 2>&1 || exit {NO_32_BIT}\n" + \
        f"exec chroot {tree} /bin/sh -c {shlex.quote(MAKE_PREFIX)}\n"
    made = subprocess.run(in_private_mounts(["sh", "-c", script]), capture_output=True, timeout=900)
    if made.returncode == NO_32_BIT:
        return False
    if made.returncode != 0:
        fail(f"making the Wine prefix in the root tree failed ({made.returncode}):\n"
             f"{made.stderr.decode(errors='replace')[-3000:]}")
    return True


def build_image(folder):
    version, image = kernel()
    started = time.monotonic()
    tree = os.path.join(folder, "tree")
    excluded = [f"--dpkgopt=path-exclude=/usr/share/{p}/*" for p in ("doc", "man", "info", "locale")]
    run_checked(in_private_mounts(["mmdebstrap", "--quiet", "--variant=essential", "--architectures=amd64,i386",
                                   "--include=" + ",".join(PACKAGES), "--aptopt=APT::Install-Recommends \"false\""] +
                                  excluded + [SUITE, tree] + sources()), "mmdebstrap")
    print(f"guest: root tree in {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)
    here = prefix_in_tree(tree)
    if here:
        print(f"guest: Wine prefix made here, at {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)
    run_checked(["mke2fs", "-q", "-t", "ext4", "-L", "nativelib-guest", "-d", tree,
                 os.path.join(folder, "root.img"), IMAGE_SIZE], "mke2fs")
    shutil.rmtree(tree)
    shutil.copy(image, os.path.join(folder, "vmlinuz"))
    build_initramfs(version, os.path.join(folder, "initrd"))
    if not here:
        # This machine cannot run 32-bit programs: the guest makes the prefix on its
        # writable disk.
        code, out, err, console = boot_guest(folder, MAKE_PREFIX, share=None, timeout=900, writable=True)
        if code != 0:
            fail(f"making the Wine prefix failed ({code}):\n{err[-3000:]}\n{console}")
        print(f"guest: Wine prefix made in the guest, at {time.monotonic() - started:.0f} s", file=sys.stderr,
              flush=True)
    print(f"guest: image built in {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)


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


def ensure_image():
    """The folder of the current image, built first when the cache lacks it."""
    prerequisites()
    key = recipe_key()
    folder = os.path.join(CACHE, key)
    if os.path.exists(os.path.join(folder, "ready")):
        return folder
    os.makedirs(CACHE, exist_ok=True)
    lock = claim(os.path.join(CACHE, "lock"), "the guest's image build",
                 lambda words: print(f"guest: {words}", file=sys.stderr, flush=True))
    try:
        if os.path.exists(os.path.join(folder, "ready")):
            return folder
        print(f"guest: building the image into {folder} (a few minutes, once)", file=sys.stderr, flush=True)
        release_mounts(folder)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        build_image(folder)
        open(os.path.join(folder, "ready"), "w").close()
        for old in glob.glob(os.path.join(CACHE, "*")):
            if os.path.isdir(old) and old != folder:
                release_mounts(old)
                shutil.rmtree(old, ignore_errors=True)
    finally:
        os.close(lock)
    return folder


def console_tail(path, lines=30):
    try:
        text = open(path, errors="replace").read().splitlines()
    except OSError:
        return "(no console output)"
    return "--- the guest's console, last lines:\n" + "\n".join(text[-lines:])


def boot_guest(image, script, share, timeout, writable=False):
    """Boots the image, runs the shell script inside; returns its exit code, its
    standard output and error, and the console's last lines. The code is None when
    the guest gave no status: it died or hung."""
    with tempfile.TemporaryDirectory(prefix="nativelib-guest-") as job:
        with open(os.path.join(job, "share_path"), "w") as f:
            f.write(share or "")
        with open(os.path.join(job, "command"), "w") as f:
            f.write("export HOME=/root LANG=C.UTF-8 "
                    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n")
            # Under CI a test inside fails where it would otherwise skip.
            if "CI" in os.environ:
                f.write(f"export CI={shlex.quote(os.environ['CI'])}\n")
            f.write(script)
        console = os.path.join(job, "console.log")
        drive = f"file={image}/root.img,if=virtio,format=raw" + ("" if writable else ",snapshot=on")
        command = QEMU + ["-kernel", f"{image}/vmlinuz", "-initrd", f"{image}/initrd",
                          "-append", "console=ttyS0 panic=-1 loglevel=4",
                          "-drive", drive, "-serial", f"file:{console}",
                          "-virtfs", f"local,path={job},mount_tag=job,security_model=none,id=job"]
        if share:
            command += ["-virtfs", f"local,path={share},mount_tag=share,security_model=none,id=share"]
        try:
            subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, "", f"guest: the guest did not finish within {timeout} s\n", console_tail(console)

        def read(name):
            try:
                return open(os.path.join(job, name), errors="replace").read()
            except OSError:
                return None
        status = read("status")
        code = int(status) if status and status.strip().isdigit() else None
        return code, read("stdout") or "", read("stderr") or "", console_tail(console)


def main():
    # Stopped, as make check stops it when it ends early: the temporary folders and
    # the emulator go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="verb", required=True)
    sub.add_parser("image")
    run = sub.add_parser("run")
    run.add_argument("--share", help="a folder shared at the same path inside")
    run.add_argument("--timeout", type=float, default=900)
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    image = ensure_image()
    if args.verb == "image":
        print(image)
        return
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("run needs a command")
    share = os.path.abspath(args.share) if args.share else None
    script = (f"cd {shlex.quote(share)}\n" if share else "") + "exec " + shlex.join(command) + "\n"
    code, out, err, console = boot_guest(image, script, share, args.timeout)
    sys.stdout.write(out)
    sys.stderr.write(err)
    if code is None:
        fail(f"no exit status came back from the guest\n{console}")
    sys.exit(code)


if __name__ == "__main__":
    main()
