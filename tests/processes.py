"""Helper processes of a test (a churn loop, a probe, a browser's runner), each in a
process group of its own, so that ending it ends everything it started too: a
pipeline's stages, the ip processes of a loop, a browser's children.

The group stays in the test's session. The kernel schedules each session as one
group (autogroup): a churn loop in a session of its own would get a core's share
of its own against the program it churns beside, and could interrupt every
reading of a dump of it (docs/testing.md has what that did to the churn test)."""
import os
import signal
import subprocess


def start_helper(command, **options):
    """Popen's options; the streams are the null device unless given."""
    streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    return subprocess.Popen(command, **dict(streams, **options), process_group=0)


def end_helper(helper):
    try:
        os.killpg(helper.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    helper.wait()
