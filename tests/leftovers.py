"""What the tests leave behind: processes, network namespaces and veth links.

    leftovers.py snapshot FILE   records the namespaces and the veth links there are
                                 before the tests
    leftovers.py check FILE      fails, naming each, on a process the tests started
                                 that still runs, and on a namespace or a veth link in
                                 the root namespace that was not there before

make check marks every process it starts with NATIVELIB_CHECK_RUN in its
environment, which each child inherits, so that a leftover is told from the
machine's other processes even when its parent is long gone. A process that is
ending as the check starts (a Wine server told to stop) is given up to 10 s to end;
one that a test left running is still there then, however slow the machine."""
import json
import os
import subprocess
import sys
import time

from owned import MARK, marked_processes

GRACE_S = 10


def namespaces():
    listed = subprocess.run(["ip", "-j", "netns", "list"], capture_output=True, text=True)
    if listed.returncode != 0 or not listed.stdout.strip():
        return set()
    return {entry["name"] for entry in json.loads(listed.stdout)}


def veths():
    listed = subprocess.run(["ip", "-j", "link", "show", "type", "veth"], capture_output=True, text=True)
    if listed.returncode != 0 or not listed.stdout.strip():
        return set()
    return {link["ifname"] for link in json.loads(listed.stdout)}


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "snapshot":
        with open(path, "w") as f:
            json.dump({"namespaces": sorted(namespaces()), "veths": sorted(veths())}, f)
        return 0
    with open(path) as f:
        before = json.load(f)
    mark = os.environ.get(MARK)
    processes = {}
    if mark:
        deadline = time.monotonic() + GRACE_S
        processes = marked_processes(mark)
        while processes and time.monotonic() < deadline:
            time.sleep(0.5)
            processes = marked_processes(mark)
    left = [f"process {pid}: {command}" for pid, command in sorted(processes.items())]
    left += [f"network namespace {name}" for name in sorted(namespaces() - set(before["namespaces"]))]
    left += [f"veth link {name}" for name in sorted(veths() - set(before["veths"]))]
    for line in left:
        print(f"FAIL the tests left behind a {line}")
    if not mark:
        print(f"FAIL {MARK} is not set: processes cannot be told apart")
        return 1
    print(f"{len(left)} left behind" if left else "nothing left behind: no process, namespace or veth link")
    return 1 if left else 0


sys.exit(main())
