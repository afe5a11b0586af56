"""Where the x86 tests run: in the root tree on this machine's kernel only where
that kernel runs the tree's 32-bit Wine and the prefix was made there, in the guest
otherwise, and in the guest whenever NATIVELIB_X86_IN_GUEST=1 asks. Small trees
stand in for the real one, their Wine a static program that the kernel runs or
cannot run. (Needs root, for chroot.)"""
import os
import subprocess
import sys
import tempfile

import root_tree
from checks import Checks, need_root

EM_ARM = 40
HERE = os.path.dirname(os.path.abspath(__file__))

need_root("the choice of the x86 tests' place needs")
t = Checks()
runs_32_bit = root_tree.kernel_runs_32_bit()
print(f"  this machine's kernel runs 32-bit programs: {runs_32_bit}")
t.check(not root_tree.kernel_runs(EM_ARM), "the probe tells a program this kernel cannot run")
here = "tree" if runs_32_bit else "guest"


def stand_in_tree(folder, machine, prefix):
    """A tree whose Wine is a program for machine, with or without a prefix."""
    wine = os.path.join(folder, "usr", "lib", "wine", "wine")
    os.makedirs(os.path.dirname(wine))
    os.makedirs(os.path.join(folder, "proc"))
    with open(wine, "wb") as program:
        program.write(root_tree.elf_program(machine))
    os.chmod(wine, 0o755)
    if prefix:
        os.makedirs(os.path.join(folder + root_tree.PREFIX, "drive_c", "windows", "syswow64"))
    return folder


# (what, Wine's machine, a prefix, NATIVELIB_X86_IN_GUEST, the place)
cases = [
    ("a Wine this kernel runs, with its prefix", root_tree.EM_386, True, None, here),
    ("a Wine this kernel runs, its prefix made in the guest", root_tree.EM_386, False, None, "guest"),
    ("a Wine for a machine this kernel cannot run", EM_ARM, True, None, "guest"),
    ("a Wine this kernel runs, and NATIVELIB_X86_IN_GUEST=1", root_tree.EM_386, True, "1", "guest"),
    ("a Wine this kernel runs, and NATIVELIB_X86_IN_GUEST=0", root_tree.EM_386, True, "0", here),
]
for what, machine, prefix, forced, expected in cases:
    with tempfile.TemporaryDirectory() as folder:
        tree = stand_in_tree(folder, machine, prefix)
        if forced is None:
            os.environ.pop(root_tree.IN_GUEST, None)
        else:
            os.environ[root_tree.IN_GUEST] = forced
        place, why = root_tree.where(tree)
        t.check(place == expected, f"{what}: {expected} ({place}: {why})")
os.environ.pop(root_tree.IN_GUEST, None)

# The command make check and install-deps ask, before the tree is there.
for forced, expected in ((None, here), ("1", "guest")):
    environment = {name: value for name, value in os.environ.items() if name != root_tree.IN_GUEST}
    if forced:
        environment[root_tree.IN_GUEST] = forced
    said = subprocess.run([sys.executable, os.path.join(HERE, "guest.py"), "where"], capture_output=True, text=True,
                          env=environment)
    t.check(said.returncode == 0 and said.stdout.startswith(f"{expected}: "),
            f"guest.py where with {root_tree.IN_GUEST}={forced or '(unset)'}: {said.stdout.strip()!r}")
t.finish()
