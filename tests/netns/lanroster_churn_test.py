"""The Linux report program among 1000 veth pairs while another process keeps adding
and removing interfaces in the same namespace. The kernel then marks some dumps
interrupted, which a probe beside the program counts so that the test knows the
churn really bites; the program reads an interrupted dump again, so at
least 99 in 100 runs must write the document, and any other run must fail with the
message and an empty standard output. Also a closed standard output and one on
/dev/full."""
import json
import os
import subprocess
import sys

from checks import Checks
from netns_support import Namespace, populate
from processes import end_helper, start_helper

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
t = Checks()
check = t.check
probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "interrupted_dumps.py")


with Namespace("churn") as ns:
    populate(ns, pairs)
    veth_ends = {f"v{end}{i}" for i in range(pairs) for end in "ab"}
    churn_script = (f"end=$((SECONDS+300)); while [ $SECONDS -lt $end ]; do "
                    f"ip -n {ns.name} link add c0 type veth peer name c1 2>/dev/null; "
                    f"ip -n {ns.name} addr add 2001:db8:ff::1/64 dev c0 nodad 2>/dev/null; "
                    f"ip -n {ns.name} link set c0 up 2>/dev/null; "
                    f"ip -n {ns.name} link del c0 2>/dev/null; done")
    churner = start_helper(["bash", "-c", churn_script])
    outcomes = {"document": 0, "enumeration failed": 0}
    odd = []
    prober = start_helper(["ip", "netns", "exec", ns.name, sys.executable, probe, str(runs)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for _ in range(runs):
            run = ns.run(program)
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
        probed, probe_errors = prober.communicate(timeout=300)
    finally:
        end_helper(churner)
        end_helper(prober)
    interrupted = int(probed) if probed.strip().isdigit() else -1
    print(f"  {runs} runs among {pairs} veth pairs under churn: {outcomes}; "
          f"{interrupted} of {runs} probe reads beside them were interrupted")
    check(interrupted > 0, f"the churn interrupts the kernel's dumps ({probe_errors.decode()[-200:]})")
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
