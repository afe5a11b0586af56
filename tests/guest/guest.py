"""The x86 builds' tests' two places: the root tree (root_tree.py) on this machine's
own kernel where it runs the tree's 32-bit Wine, or else a guest booted from a disk
image of the same tree under qemu's full-system emulator.

    guest.py where          says where the tests run, and why
    guest.py prepare        builds what that place needs, unless the cache has it:
                            the root tree, and for the guest its image too
    guest.py image          builds the root tree and the guest's image
    guest.py run [--share DIR] [--timeout S] -- COMMAND ...

NATIVELIB_X86_IN_GUEST=1 asks for the guest wherever the kernel could run the tests
(make check-guest). The image, its kernel and its initrd are built only for the
guest, into the root tree's folder of the machine-wide cache, keyed by their recipe
too: this file, the guest's init and the kernel. A guest run boots the image with
qemu's snapshot=on, so every run starts from the pristine prefix made when the tree
or the image was built. Either way DIR is shared at the same path inside, and
COMMAND's standard output, standard error and exit code become the run's own. A run
whose tree cannot be set up, or a guest that dies or hangs, is reported with exit
code 125 (for the guest, with the console's last lines)."""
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

import root_tree
from root_tree import fail

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from owned import claim  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Loaded by the init in this order, each after the modules it depends on.
MODULES = ["crc32c_generic", "virtio_pci", "virtio_blk", "ext4", "9pnet_virtio", "9p", "veth"]
IMAGE_SIZE = "6G"
SKIP = 77

# qemu 7.2's TCG with SMAP on faults the user-mode iret that Wine uses.
QEMU = ["qemu-system-x86_64", "-accel", "tcg,thread=multi", "-cpu", "max,-smap", "-smp", "2",
        "-m", "3072", "-nodefaults", "-no-reboot", "-display", "none", "-monitor", "none"]


def prerequisites(place):
    """A non-root user off CI skips; under CI, or as root, a missing tool fails."""
    if os.geteuid() != 0:
        if os.environ.get("CI") == "true":
            fail("the x86 tests need root under CI")
        print("SKIP: the x86 tests need root", file=sys.stderr)
        sys.exit(SKIP)
    tools = ["mmdebstrap", "unshare", "chroot"]
    if place == "guest":
        tools += ["qemu-system-x86_64", "mke2fs", "cpio"]
    missing = [tool for tool in tools if not shutil.which(tool)]
    if place == "guest" and not os.path.exists("/bin/busybox"):
        missing.append("busybox")
    if missing:
        fail(f"missing {', '.join(missing)}: run scripts/install-deps --guest")


def kernel():
    """The newest Debian amd64 kernel installed on this machine: its version and image."""
    images = glob.glob("/boot/vmlinuz-*-amd64")
    if not images:
        fail("no Debian amd64 kernel in /boot: run scripts/install-deps")
    versions = [os.path.basename(i)[len("vmlinuz-"):] for i in images]
    newest = subprocess.run(["sort", "-V"], input="\n".join(versions), capture_output=True,
                            text=True).stdout.split()[-1]
    return newest, f"/boot/vmlinuz-{newest}"


def image_key():
    version, image = kernel()
    digest = hashlib.sha256()
    for path in (os.path.abspath(__file__), os.path.join(HERE, "init")):
        digest.update(open(path, "rb").read())
    digest.update(repr((MODULES, IMAGE_SIZE, version, os.path.getsize(image))).encode())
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


def build_image(folder, target):
    """The guest's disk from the root tree of folder, its kernel and initrd; the
    prefix made in the guest when the tree lacks it."""
    version, image = kernel()
    started = time.monotonic()
    tree = os.path.join(folder, "tree")
    run_checked(["mke2fs", "-q", "-t", "ext4", "-L", "nativelib-guest", "-d", tree,
                 os.path.join(target, "root.img"), IMAGE_SIZE], "mke2fs")
    shutil.copy(image, os.path.join(target, "vmlinuz"))
    build_initramfs(version, os.path.join(target, "initrd"))
    if not root_tree.has_prefix(tree):
        # This machine could not make it: the guest makes the prefix on its
        # writable disk.
        code, out, err, console = boot_guest(target, root_tree.MAKE_PREFIX, share=None, timeout=900,
                                             writable=True)
        if code != 0:
            fail(f"making the Wine prefix failed ({code}):\n{err[-3000:]}\n{console}")
        print(f"guest: Wine prefix made in the guest, at {time.monotonic() - started:.0f} s", file=sys.stderr,
              flush=True)
    print(f"guest: image built in {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)


def prepared(with_image):
    """The root tree's folder, and the image's when asked for, each built first when
    the cache lacks it."""
    tree_folder = root_tree.folder_of_tree()
    image_folder = os.path.join(tree_folder, "image-" + image_key()) if with_image else None
    if os.path.exists(os.path.join(tree_folder, "ready")) and (
            not with_image or os.path.exists(os.path.join(image_folder, "ready"))):
        return tree_folder, image_folder
    os.makedirs(root_tree.CACHE, exist_ok=True)
    lock = claim(os.path.join(root_tree.CACHE, "lock"), "the x86 tests' root tree or image build",
                 lambda words: print(f"guest: {words}", file=sys.stderr, flush=True))
    try:
        root_tree.ensure_tree()
        if with_image and not os.path.exists(os.path.join(image_folder, "ready")):
            print(f"guest: building the guest's image into {image_folder}", file=sys.stderr, flush=True)
            root_tree.remove(image_folder)
            os.makedirs(image_folder)
            build_image(tree_folder, image_folder)
            open(os.path.join(image_folder, "ready"), "w").close()
            for old in glob.glob(os.path.join(tree_folder, "image-*")):
                if old != image_folder:
                    root_tree.remove(old)
    finally:
        os.close(lock)
    return tree_folder, image_folder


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
            f.write("export " + " ".join(shlex.quote(f"{name}={value}")
                                         for name, value in root_tree.ENVIRONMENT.items()) + "\n")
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
    # Stopped, as make check stops it when it ends early: the temporary folders, the
    # tree's namespaces and the emulator go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="verb", required=True)
    sub.add_parser("where")
    sub.add_parser("prepare")
    sub.add_parser("image")
    run = sub.add_parser("run")
    run.add_argument("--share", help="a folder shared at the same path inside")
    run.add_argument("--timeout", type=float, default=900)
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    if args.verb == "where":
        folder = root_tree.folder_of_tree()
        place, why = root_tree.where(os.path.join(folder, "tree") if os.path.exists(os.path.join(folder, "ready"))
                                     else None)
        print(f"{place}: {why}")
        return
    if args.verb == "run":
        command = args.command[1:] if args.command[:1] == ["--"] else args.command
        if not command:
            parser.error("run needs a command")
    place = "guest" if args.verb == "image" else root_tree.where()[0]
    prerequisites(place)
    tree_folder, image_folder = prepared(with_image=place == "guest")
    # The tree may show only now that this kernel cannot run its Wine.
    place, why = root_tree.where(os.path.join(tree_folder, "tree"))
    if place == "guest" and image_folder is None:
        prerequisites(place)
        tree_folder, image_folder = prepared(with_image=True)
    if args.verb != "run":
        print(f"{place}: {why}", flush=True)
        return
    share = os.path.abspath(args.share) if args.share else None
    print(f"guest: running in the root tree on this machine's kernel ({why})" if place == "tree" else
          f"guest: running in the guest under qemu's emulator ({why})", file=sys.stderr, flush=True)
    if place == "tree":
        code = root_tree.run(tree_folder, command, share, args.timeout)
        if code is None:
            fail(f"the run in the root tree did not finish within {args.timeout:.0f} s")
        sys.exit(code)
    script = (f"cd {shlex.quote(share)}\n" if share else "") + "exec " + shlex.join(command) + "\n"
    code, out, err, console = boot_guest(image_folder, script, share, args.timeout)
    sys.stdout.write(out)
    sys.stderr.write(err)
    if code is None:
        fail(f"no exit status came back from the guest\n{console}")
    sys.exit(code)


if __name__ == "__main__":
    main()
