"""The Linux report program among 1000 veth pairs while another process keeps
changing the interfaces of the same namespace (paced_churn.py): a pair whose ends
lie at the two ends of the link dump comes and goes, and addresses come and go.

Only the program decides the verdict. Every run must write a whole document (every
veth end, no name twice, no address twice in an adapter, both ends of the churned
pair or neither) or fail with the message and an empty standard output, and at
least 99 in 100 runs must write the document. How much the churn exposed the runs
is measured and reported, never judged: the runs go on past RUNS until they have
met EXPOSURE interrupted readings (each run counted by the share of the probe's
readings that were interrupted meanwhile), or until BOUND_S has passed, so that a
machine whose kernel takes changes slowly runs longer instead of failing.

Also a closed standard output and one on /dev/full.
Usage: lanroster_churn_test.py PROGRAM [RUNS [PAIRS]] [--least-pause-ms MS]
(MS holds the churn's pause at or above it, to try the test with a slower churn)."""
import argparse
import json
import os
import subprocess
import sys
import threading
import time

from checks import Checks
from netns_support import Namespace, populate
from processes import end_helper, start_helper

# Runs whose first reading of a dump the churn interrupted, estimated: the runs met
# about as many as the probe's share of interrupted readings says.
EXPOSURE = 60
# How long the runs may go on past RUNS to meet EXPOSURE, in seconds.
BOUND_S = 150
# The churned pair: c0 at the lowest index after lo's, c1 beyond any other link's.
PAIR_INDICES = (2, 1000000)

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("program")
parser.add_argument("runs", type=int, nargs="?", default=100)
parser.add_argument("pairs", type=int, nargs="?", default=1000)
parser.add_argument("--least-pause-ms", type=float, default=0.0)
arguments = parser.parse_args()
program = arguments.program
t = Checks()
check = t.check
churn = os.path.join(os.path.dirname(os.path.abspath(__file__)), "paced_churn.py")


def whole(document, veth_ends):
    """Why the document is not one consistent picture of the namespace, or None."""
    if not isinstance(document, list) or not all(isinstance(a, dict) for a in document):
        return "not a list of adapters"
    names = [a.get("adapter_name") for a in document]
    if len(set(names)) != len(names):
        return "a name twice"
    if not set(names) >= veth_ends:
        return "a veth end missing"
    if ("c0" in names) != ("c1" in names):
        return "one end of the churned pair without the other"
    if any(len(set(a.get("address", []))) != len(a.get("address", [])) for a in document):
        return "an address twice in one adapter"
    return None


class Probe:
    """The churn's latest figures, read from its standard output as they come."""

    def __init__(self, churner):
        self.figures = {}
        self.thread = threading.Thread(target=self.follow, args=(churner.stdout,), daemon=True)
        self.thread.start()

    def follow(self, stream):
        for line in stream:
            try:
                self.figures = json.loads(line)
            except ValueError:
                pass

    def share(self):
        return self.figures.get("interrupted", 0) / max(self.figures.get("readings", 0), 1)


with Namespace("churn") as ns:
    # The pair first, while c0's index is free.
    ns.ip("link", "add", "c0", "index", str(PAIR_INDICES[0]), "type", "veth", "peer", "name", "c1",
          "index", str(PAIR_INDICES[1]))
    populate(ns, arguments.pairs)
    veth_ends = {f"v{end}{i}" for i in range(arguments.pairs) for end in "ab"}
    churner = start_helper(["ip", "netns", "exec", ns.name, sys.executable, churn, str(arguments.least_pause_ms)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    outcomes = {"document": 0, "enumeration failed": 0}
    odd = []
    runs = exposure = slowest = 0
    began = time.monotonic()
    try:
        started = churner.stdout.readline()
        why = churner.stderr.read()[-300:] if not started else ""
        check(started == "ready\n", f"the churn starts ({why})")
        probe = Probe(churner)
        while started == "ready\n" and (runs < arguments.runs or (
                exposure < EXPOSURE and time.monotonic() - began < BOUND_S)):
            share_before = probe.share()
            run_began = time.monotonic()
            run = ns.run(program)
            slowest = max(slowest, time.monotonic() - run_began)
            runs += 1
            exposure += (share_before + probe.share()) / 2
            if run.returncode == 0 and run.stderr == b"":
                try:
                    fault = whole(json.loads(run.stdout), veth_ends)
                except ValueError:
                    fault = "not JSON"
                if fault is None:
                    outcomes["document"] += 1
                    continue
                odd.append((fault, run.stdout[:200]))
                continue
            if (run.returncode == 1 and run.stdout == b"" and
                    run.stderr == b"GetAdaptersAddresses() failed..."):
                outcomes["enumeration failed"] += 1
                continue
            odd.append((run.returncode, run.stdout[:200], run.stderr[:200]))
        churner.stdin.close()
        churner.wait(timeout=60)
        churn_errors = churner.stderr.read()
        probe.thread.join(timeout=10)
    finally:
        end_helper(churner)
    seconds = time.monotonic() - began
    figures = probe.figures if started == "ready\n" else {}
    print(f"  {runs} runs among {arguments.pairs} veth pairs under churn in {seconds:.0f} s: {outcomes}; "
          f"the probe beside them: {figures.get('interrupted')} of {figures.get('readings')} readings interrupted "
          f"({probe.share() if figures else 0:.0%}), {figures.get('split')} split, a reading "
          f"{figures.get('at_rest_ms')} ms at rest, {figures.get('changes')} changes "
          f"({figures.get('changes', 0) / max(seconds, 1e-9):.0f} a second), {figures.get('pause_ms')} ms apart at "
          f"the end; the runs met about {exposure:.0f} interrupted readings"
          f"{'' if exposure >= EXPOSURE else f' (fewer than {EXPOSURE}: the churn was slow here)'}; "
          f"the slowest run {slowest:.2f} s")
    check(figures.get("changes", 0) > 0, f"the churn changes the namespace ({churn_errors[-200:]})")
    check(not odd, f"every run was a whole document or the enumeration message ({odd[:3]})")
    check(outcomes["document"] * 100 >= runs * 99, "at least 99 in 100 runs wrote the document")

    closed = subprocess.run(["ip", "netns", "exec", ns.name, "bash", "-c", f"exec '{program}' >&-"],
                            capture_output=True)
    check(closed.returncode == 1 and closed.stderr == b"writing the adapter report failed...",
          f"closed standard output: exit 1 and the write-failure message ({closed.returncode}, {closed.stderr!r})")
    with open("/dev/full", "wb") as full:
        broken = subprocess.run(["ip", "netns", "exec", ns.name, program], stdout=full, stderr=subprocess.PIPE)
    check(broken.returncode == 1 and broken.stderr == b"writing the adapter report failed...",
          "standard output on /dev/full: exit 1 and the write-failure message")

t.finish()
