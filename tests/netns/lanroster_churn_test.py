"""The Linux report program among 1000 veth pairs while another process keeps adding
and removing interfaces in the same namespace (paced_churn.py). The churn's pace
follows what it does: a probe beside it reads the dumps as the program does, and
the pace is set so that most of the probe's readings are marked interrupted, on a
fast machine, a slow one or a busy one. The test requires that share of the probe
(at least MOST), so that the churn is known to bite; the program reads an
interrupted dump again, so at least 99 in 100 runs must write the document, and
any other run must fail with the message and an empty standard output. Also a
closed standard output and one on /dev/full."""
import json
import os
import subprocess
import sys
import time

from checks import Checks
from netns_support import Namespace, populate
from processes import end_helper, start_helper

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
t = Checks()
check = t.check
churn = os.path.join(os.path.dirname(os.path.abspath(__file__)), "paced_churn.py")
# The share of the probe's readings that the churn must interrupt.
MOST = 0.6


with Namespace("churn") as ns:
    populate(ns, pairs)
    veth_ends = {f"v{end}{i}" for i in range(pairs) for end in "ab"}
    churner = start_helper(["ip", "netns", "exec", ns.name, sys.executable, churn], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    outcomes = {"document": 0, "enumeration failed": 0}
    odd = []
    try:
        started = churner.stdout.readline()
        why = churner.stderr.read().decode()[-300:] if not started else ""
        check(started == b"ready\n", f"the churn starts ({why})")
        slowest = 0
        for _ in range(runs if started == b"ready\n" else 0):
            began = time.monotonic()
            run = ns.run(program)
            slowest = max(slowest, time.monotonic() - began)
            if run.returncode == 0 and run.stderr == b"":
                try:
                    document = json.loads(run.stdout)
                    names = [a.get("adapter_name") for a in document] if isinstance(document, list) else []
                    # One consistent picture: every veth end there, none twice.
                    if len(set(names)) == len(names) and set(names) >= veth_ends:
                        outcomes["document"] += 1
                        continue
                except ValueError:
                    pass
            if (run.returncode == 1 and run.stdout == b"" and
                    run.stderr == b"GetAdaptersAddresses() failed..."):
                outcomes["enumeration failed"] += 1
                continue
            odd.append((run.returncode, run.stdout[:200], run.stderr[:200]))
        probed, churn_errors = churner.communicate(timeout=60)
    finally:
        end_helper(churner)
    try:
        figures = json.loads(probed)
    except ValueError:
        figures = {}
    share = figures.get("interrupted", 0) / max(figures.get("readings", 0), 1)
    print(f"  {runs} runs among {pairs} veth pairs under churn: {outcomes}; the probe beside them: "
          f"{figures.get('interrupted')} of {figures.get('readings')} readings interrupted ({share:.0%}), "
          f"a reading {figures.get('at_rest_ms')} ms at rest, {figures.get('changes')} changes, "
          f"{figures.get('pause_ms')} ms apart at the end; the slowest run {slowest:.2f} s")
    check(share >= MOST and figures.get("readings", 0) >= 20,
          f"the churn interrupts most of the probe's readings, at least {MOST:.0%} "
          f"({churn_errors.decode()[-200:]})")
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
