"""What make check starts in the background ends with it: its steps, up to the
x86 tests started in the background, run in a copy of the tree, and then

- a step that fails on purpose in place of the host's tests; or
- a step that runs on, stopped by Ctrl-C (SIGINT to make's process group, as a
  terminal sends it);

and 15 s after make has exited, no process of that make check runs any more, and
make check said what it stopped ("make check: stopped the x86 tests").

usage: owned_test.py ROOT   (needs root, as the guest does)"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from checks import Checks, need_root
from owned import OWNER
from source_tree import source_files

AFTER_S = 15
# The npm packages, installed in the tree, are taken as they are.
INSTALLED = ["actionscript/compiler/node_modules", "scripts/bom/node_modules",
             "tests/actionscript/browser/node_modules"]
PLANTED = """
host-tests-failing:
\t@echo "the host's tests fail on purpose" >&2; false
host-tests-running:
\t@echo "the host's tests run"; sleep 600
"""

root = os.path.abspath(sys.argv[1])
need_root("the x86 tests need")
t = Checks()


def of_make(pid):
    """The processes whose make check was the make with this process ID."""
    wanted = f"{OWNER}={pid}".encode()
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(entry)
        except OSError:
            continue
    return found


def run_check(tree, last_step, stop_by_signal):
    """make check's steps up to the x86 tests, then last_step; returns make's exit
    code, its standard error, and what of its run still ran AFTER_S after it exited."""
    started = os.path.join(tree, "build", "guest-tests", "run")
    if os.path.exists(started):
        os.remove(started)
    # A make of its own, not a part of the make check this test runs in.
    alone = {name: value for name, value in os.environ.items() if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    make = subprocess.Popen(["make", "-C", tree, "deps-guest", "leftovers-before", "guest-prepare", "deps",
                             "guest-tests", last_step], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True, env=alone)
    if stop_by_signal:
        deadline = time.monotonic() + 600
        while not os.path.exists(started) and make.poll() is None and time.monotonic() < deadline:
            time.sleep(0.5)
        time.sleep(2)
        os.killpg(make.pid, signal.SIGINT)
    try:
        _, said = make.communicate(timeout=900)
    finally:
        if make.poll() is None:
            os.killpg(make.pid, signal.SIGKILL)
            make.wait()
    exited = time.monotonic()
    left = of_make(make.pid)
    while left and time.monotonic() < exited + AFTER_S:
        time.sleep(0.5)
        left = of_make(make.pid)
    commands = []
    for pid in left:
        try:
            commands.append(open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode()[:120])
        except OSError:
            pass
    return make.returncode, said.decode(errors="replace"), commands


work = tempfile.mkdtemp(prefix="owned-", dir=os.path.join(root, "build"))
try:
    tree = os.path.join(work, "tree")
    for name in source_files(root):
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(root, name), os.path.join(tree, name))
    for folder in INSTALLED:
        if os.path.isdir(os.path.join(root, folder)):
            os.symlink(os.path.join(root, folder), os.path.join(tree, folder))
    with open(os.path.join(tree, "Makefile"), "a") as makefile:
        makefile.write(PLANTED)

    for what, step, by_signal in (("a step that fails", "host-tests-failing", False),
                                  ("Ctrl-C", "host-tests-running", True)):
        code, said, left = run_check(tree, step, by_signal)
        print(f"  {what}: make exited with {code}; it said: "
              f"{[line for line in said.splitlines() if 'stopped' in line or 'waiting' in line]}")
        t.check(code != 0, f"{what}: make check fails")
        t.check("make check: stopped the x86 tests" in said,
                f"{what}: make check says it stopped the x86 tests ({said.strip()[-300:]})")
        t.check(not left, f"{what}: {AFTER_S} s after make exited nothing of its run runs ({left})")
finally:
    shutil.rmtree(work, ignore_errors=True)
t.finish()
