"""Builds the shipped artifacts a second time from a copy of the sources in another
folder, at a later time, and compares the bytes with those in dist/: the same
sources and packages must give the same files, whatever the folder or the clock.
Usage: rebuild_test.py SOURCE_DIR."""
import filecmp
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile

import shipping
from checks import Checks
from shipping import SUMS, UNPACKED, made_by, read_record, read_sums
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
# The npm packages the project installed, not part of its sources: the
# ActionScript compiler and the bill of materials' library.
for modules in (os.path.join("actionscript", "compiler", "node_modules"),
                os.path.join("scripts", "bom", "node_modules")):
    os.symlink(os.path.join(source, modules), os.path.join(copy, modules))
# The copy is no git checkout: it is given the time of the sources' last commit, as
# reproducible builds take it, which the bill of materials carries.
commit_time = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
environment = dict(os.environ, SOURCE_DATE_EPOCH=commit_time.stdout.strip()) if commit_time.returncode == 0 \
    else dict(os.environ)
# Compiled again, not taken from the compiler cache that the first build filled:
# the bytes must come from the compiler.
compiling = dict(os.environ, CCACHE_DISABLE="1")

try:
    # Only the artifacts' targets: the rest of each build does not reach dist/.
    for preset, names in shipping.build_targets().items():
        for command in (["cmake", "--preset", preset],
                        ["cmake", "--build", "--preset", preset, "-j", str(os.cpu_count() or 2), "--target"] + names):
            built = subprocess.run(command, cwd=copy, capture_output=True, text=True, env=compiling)
            if built.returncode != 0:
                print(built.stdout[-3000:], built.stderr[-3000:])
                t.check(False, f"{' '.join(command)} in the copy")
                t.finish()
    for script in ("build-actionscript", "make-dist"):
        made = subprocess.run([os.path.join(copy, "scripts", script)], capture_output=True, text=True, env=environment)
        t.check(made.returncode == 0, f"{script} in the copy ({made.stderr[-500:]})")

    rebuilt = os.path.join(copy, "dist")
    version = shipping.project_version(source)
    sums = read_sums(os.path.join(dist, SUMS))
    shipped = list(sums)
    t.check(shipped == [row.path for row in shipping.shipped(version)],
            f"{SUMS} names every shipped file that scripts/shipping.py names ({shipped})")
    unpacked = sorted(os.path.relpath(os.path.join(folder, name), dist)
                      for folder, _, names in os.walk(os.path.join(dist, UNPACKED)) for name in names)
    t.check(len(unpacked) == 13, f"the unpacked package for adl holds its thirteen files ({unpacked})")
    for name in shipped + unpacked + [SUMS]:
        same = os.path.isfile(os.path.join(rebuilt, name)) and \
            filecmp.cmp(os.path.join(dist, name), os.path.join(rebuilt, name), shallow=False)
        t.check(same, f"{name}: the same bytes from {copy}")
    checked = subprocess.run(["sha256sum", "--check", "--quiet", SUMS], cwd=dist, capture_output=True)
    t.check(checked.returncode == 0, "dist/ matches its hashes")

    # The record names what built these bytes: each version the one installed.
    differ = []
    record_name = made_by(version, "build record").path
    record = read_record(os.path.join(dist, record_name))
    modules = [os.path.join(source, "actionscript", "compiler", "node_modules"),
               os.path.join(source, "scripts", "bom", "node_modules")]
    for name, version, origin in record:
        if origin == "npm":
            found = [json.load(open(os.path.join(folder, name, "package.json")))["version"] for folder in modules
                     if os.path.isfile(os.path.join(folder, name, "package.json"))]
        elif origin == "generic":
            found = [platform.python_version(), subprocess.run(["node", "-p", "process.versions.node"],
                                                               capture_output=True, text=True).stdout.strip()]
        else:
            found = [shipping.installed(name)[0]]
        if version not in found:
            differ.append(f"{name} {version}: installed {found}")
    named = {name for name, _, _ in record}
    t.check(not differ and {"linux-libc-dev", "musl-dev", "openjdk-17-jre-headless",
                            "@apache-royale/royale-js", "@cyclonedx/cyclonedx-library"} <= named,
            f"{record_name} names the kernel's headers, musl, Java, Node.js and the npm packages, each at its "
            f"installed version ({len(record)} lines; {differ})")
    print("  " + "\n  ".join(f"{digest}  {name}" for name, digest in sums.items()))
finally:
    shutil.rmtree(work, ignore_errors=True)

t.finish()
