"""Builds the shipped artifacts a second time from a copy of the sources in another
folder, at a later time, and compares the bytes with those in dist/: the same
sources and packages must give the same files, whatever the folder or the clock.
Usage: rebuild_test.py SOURCE_DIR."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

from checks import Checks
from source_tree import source_files

source = os.path.abspath(sys.argv[1])
dist = os.path.join(source, "dist")
t = Checks()

# The sources as a fresh clone has them.
work = tempfile.mkdtemp(prefix="nativelib-rebuild-")
copy = os.path.join(work, "a", "longer", "path", "to", "the", "sources")
for name in source_files(source):
    os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
    # Copied with new times: the libraries must not take the files' times in.
    shutil.copy(os.path.join(source, name), os.path.join(copy, name))
# The ActionScript compiler the project installed, not part of its sources.
compiler_modules = os.path.join("actionscript", "compiler", "node_modules")
os.symlink(os.path.join(source, compiler_modules), os.path.join(copy, compiler_modules))

try:
    # Only the artifacts' targets: the rest of each build does not reach dist/.
    targets = {"linux-x86-64": ["lanroster"], "windows-x86": ["Tovrane", "Lanroster"],
               "windows-x86-64": ["Tovrane", "Lanroster"]}
    for preset, names in targets.items():
        for command in (["cmake", "--preset", preset],
                        ["cmake", "--build", "--preset", preset, "-j", str(os.cpu_count() or 2), "--target"] + names):
            built = subprocess.run(command, cwd=copy, capture_output=True, text=True)
            if built.returncode != 0:
                print(built.stdout[-3000:], built.stderr[-3000:])
                t.check(False, f"{' '.join(command)} in the copy")
                t.finish()
    for script in ("build-actionscript", "make-dist"):
        made = subprocess.run([os.path.join(copy, "scripts", script)], capture_output=True, text=True)
        t.check(made.returncode == 0, f"{script} in the copy ({made.stderr[-500:]})")

    rebuilt = os.path.join(copy, "dist")
    sums = open(os.path.join(dist, "SHA256SUMS")).read().split("\n")
    shipped = [line.split()[1] for line in sums if line.strip()]
    t.check(len(shipped) == 8, f"SHA256SUMS names the five programs and libraries, the extension's SWC, its "
                               f"package and the package manager's ({shipped})")
    unpacked = sorted(os.path.relpath(os.path.join(folder, name), dist)
                      for folder, _, names in os.walk(os.path.join(dist, "extensions")) for name in names)
    t.check(len(unpacked) == 9, f"the unpacked package for adl holds its nine files ({unpacked})")
    for name in shipped + unpacked + ["SHA256SUMS", "build-packages.txt"]:
        same = os.path.isfile(os.path.join(rebuilt, name)) and \
            filecmp.cmp(os.path.join(dist, name), os.path.join(rebuilt, name), shallow=False)
        t.check(same, f"{name}: the same bytes from {copy}")
    checked = subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=dist, capture_output=True)
    t.check(checked.returncode == 0, "dist/ matches its SHA256SUMS")
    print("  " + "\n  ".join(line for line in sums if line.strip()))
finally:
    shutil.rmtree(work, ignore_errors=True)

t.finish()
