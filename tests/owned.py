"""Work of make check that runs in the background, owned by the run: it ends when the
run ends, however it ends.

    owned.py start WHAT LOG -- COMMAND ...

starts COMMAND with its output in LOG and returns at once. A keeper process waits
beside it for whichever ends first, COMMAND or the make that runs the check
(NATIVELIB_CHECK_OWNER). When make ends first, because a step failed or the user
pressed Ctrl-C, the keeper ends every process of the run (each carries the run's
mark, NATIVELIB_CHECK_RUN, in its environment) and says so in one line:
"make check: stopped WHAT". Run by hand, outside make check, COMMAND has no owner
and runs to its end.

The keeper and COMMAND run in a session of their own: the kernel gives each
session its share of the processors, so the guest's emulator keeps about a core of
its own whatever the host's tests beside it do, rather than a share that shrinks
with every test process that runs.

A lock that runs share (the x86 tests' root tree and image, the x86 tests of one tree) is taken
with claim(): when another run holds it, the work of that run is stopped if its make
has ended, and otherwise this run says that it waits, and for what."""
import fcntl
import json
import os
import select
import signal
import subprocess
import sys
import time

MARK = "NATIVELIB_CHECK_RUN"
OWNER = "NATIVELIB_CHECK_OWNER"
# In the environment of the keepers alone: a keeper that ends its run's processes
# leaves the other keepers to say what they stopped.
KEEPER = "NATIVELIB_CHECK_KEEPER"
# How long the processes of a run are given to end on SIGTERM before SIGKILL.
GRACE_S = 5


def ancestors():
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return pids


def marked_processes(mark, keepers=True):
    """The processes of the run with this mark, other than this process and those
    that started it, as their command lines by process ID."""
    wanted = f"{MARK}={mark}".encode()
    mine = ancestors()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in mine:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            if wanted not in environment or (not keepers and f"{KEEPER}=1".encode() in environment):
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        found[int(entry)] = command or "(no command line)"
    return found


def end_run(mark):
    """Ends every process of the run: SIGTERM, so that each can clean up, then
    SIGKILL for what is left after GRACE_S. A loop may start new processes while
    this runs, so it goes on until none is left."""
    deadline = time.monotonic() + GRACE_S
    while True:
        left = marked_processes(mark, keepers=False)
        if not left:
            return
        late = time.monotonic() >= deadline
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(0.2)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def this_run():
    """This run's mark and its make's process ID; None for each outside make check."""
    owner = os.environ.get(OWNER, "")
    return os.environ.get(MARK), int(owner) if owner.isdigit() else None


def claim(lock_path, what, say):
    """The lock at lock_path, taken for this run and held until the descriptor returned
    is closed (it may be handed to a child). When another run holds it: that run's
    work is stopped if its make has ended, since nothing will ever read its result;
    otherwise this run says what it waits for, and waits."""
    descriptor = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o644)
    holder_path = lock_path + ".holder"
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        try:
            with open(holder_path) as f:
                holder = json.load(f)
        except (OSError, ValueError):
            holder = {}
        owner, pid = holder.get("owner"), holder.get("pid")
        if holder.get("mark") and owner and not alive(owner):
            end_run(holder["mark"])
            say(f"stopped {what} that an earlier make check (make, process {owner}) left running")
        elif owner:
            say(f"waiting for {what} of the make check that is still running (make, process {owner})")
        else:
            say(f"waiting for {what} of process {pid}, started by hand")
        fcntl.flock(descriptor, fcntl.LOCK_EX)
    mark, owner = this_run()
    with open(holder_path, "w") as f:
        json.dump({"mark": mark, "owner": owner, "pid": os.getpid()}, f)
    return descriptor


def start(what, log, command, pass_fds=()):
    """Starts command in the background, owned by this run, with the descriptors
    pass_fds handed on to it; returns at once."""
    handed = ",".join(str(descriptor) for descriptor in pass_fds)
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "keep", what, log, handed, "--"] + list(command),
                     env=dict(os.environ, **{KEEPER: "1"}), start_new_session=True, pass_fds=pass_fds,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def keep(what, log, handed, command):
    """The keeper: runs command, with the descriptors handed to it, and waits for it
    or for this run's make to end."""
    mark, owner = this_run()
    environment = {name: value for name, value in os.environ.items() if name != KEEPER}
    with open(log, "wb") as output:
        job = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                               env=environment, pass_fds=handed)
    for descriptor in handed:
        os.close(descriptor)
    watched = [os.pidfd_open(job.pid)]
    try:
        if owner is not None:
            watched.append(os.pidfd_open(owner))
        ready, _, _ = select.select(watched, [], [])
        stopped = watched[0] not in ready
    except ProcessLookupError:
        stopped = True
    if stopped:
        end_run(mark)
        try:
            print(f"make check: stopped {what}", file=sys.stderr, flush=True)
        except OSError:
            pass
    return job.wait()


def main():
    arguments = sys.argv[1:]
    if len(arguments) >= 6 and arguments[0] == "keep" and arguments[4] == "--":
        handed = [int(descriptor) for descriptor in arguments[3].split(",") if descriptor]
        return keep(arguments[1], arguments[2], handed, arguments[5:])
    if len(arguments) < 5 or arguments[0] != "start" or arguments[3] != "--":
        sys.exit("usage: owned.py start WHAT LOG -- COMMAND ...")
    start(arguments[1], arguments[2], arguments[4:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
