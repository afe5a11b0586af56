"""The x86 build's tests, in one run (wine_x86_tests.sh): the library, the report
program and the stack guard as 32-bit programs, in the root tree on this machine's
kernel or in the guest under the emulator (guest.py where says which, and why).

    wine_x86.py start    from make check, once the x86 build is there: runs them in
                         the background, into build/guest-tests/, and returns at once
    wine_x86.py report   the test wine_x86: waits for the background run of this
                         make check and reports its output and exit code; without
                         one, runs them itself
    wine_x86.py run      runs them, in the foreground

Their path (the root tree, or the guest's image, then the tests) is the longest of
make check, so it starts as soon as it can instead of waiting for the host's
tests. A background run belongs to the make check that started it
(tests/owned.py): it ends with that make, and report reads only its own run's
result, by the mark make check gives its processes (NATIVELIB_CHECK_RUN). It holds
a lock on its folder until its result is written, from before start returns; an
earlier run's that still holds it is stopped if its make has ended, and waited for,
with a word, if not."""
import fcntl
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from owned import claim, start as start_owned  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RESULTS = os.path.join(ROOT, "build", "guest-tests")
COMMAND = [sys.executable, os.path.join(HERE, "guest.py"), "run", "--share", ROOT, "--", "sh",
           os.path.join(HERE, "wine_x86_tests.sh"), os.path.dirname(HERE), os.path.join(ROOT, "build", "windows-x86")]


def path(name):
    return os.path.join(RESULTS, name)


def where():
    """Where the tests run, in a line for make check's output."""
    said = subprocess.run([sys.executable, os.path.join(HERE, "guest.py"), "where"], capture_output=True, text=True)
    place, _, why = said.stdout.strip().partition(": ")
    if place == "tree":
        return f"the x86 tests run in the root tree on this machine's kernel ({why})"
    if place == "guest":
        return f"the x86 tests run in the guest under qemu's emulator ({why})"
    return f"where the x86 tests run is not known ({said.stderr.strip()[-300:]})"


def start():
    print(f"wine_x86: {where()}", flush=True)
    os.makedirs(RESULTS, exist_ok=True)
    lock = claim(path("lock"), "the x86 tests", lambda words: print(f"wine_x86: {words}", flush=True))
    for name in ("status", "output"):
        if os.path.exists(path(name)):
            os.remove(path(name))
    with open(path("run"), "w") as run:
        run.write(os.environ.get("NATIVELIB_CHECK_RUN", ""))
    # The lock goes with the background run, which keeps it until the result is
    # written.
    background = [sys.executable, os.path.abspath(__file__), "background", str(lock)]
    start_owned("the x86 tests", path("output"), background, pass_fds=(lock,))
    os.close(lock)
    return 0


def run():
    print(f"wine_x86: {where()}", flush=True)
    return subprocess.run(COMMAND).returncode


def background(lock):
    status = subprocess.run(COMMAND, stderr=subprocess.STDOUT).returncode
    with open(path("status"), "w") as written:
        written.write(str(status))
    os.close(lock)
    return 0


def report():
    mark = os.environ.get("NATIVELIB_CHECK_RUN")
    started = open(path("run")).read() if os.path.exists(path("run")) else None
    if not mark or started != mark:
        return run()
    lock = os.open(path("lock"), os.O_RDWR)
    fcntl.flock(lock, fcntl.LOCK_EX)
    os.close(lock)
    sys.stdout.write(open(path("output"), errors="replace").read() if os.path.exists(path("output")) else "")
    if not os.path.exists(path("status")):
        print("wine_x86: the background run of the x86 tests ended without a result")
        return 1
    return int(open(path("status")).read())


if __name__ == "__main__":
    verb = sys.argv[1] if len(sys.argv) > 1 else ""
    if verb == "run":
        sys.exit(run())
    if verb == "start":
        sys.exit(start())
    if verb == "background":
        sys.exit(background(int(sys.argv[2])))
    if verb == "report":
        sys.exit(report())
    sys.exit("usage: wine_x86.py start | report | run")
