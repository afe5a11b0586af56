"""Lanroster.exe under Wine among 50 veth pairs while another process keeps adding
and removing veth pairs in the same namespace, so that adapters come and go between
the program's calls to IP Helper. At least 99 in 100 runs must write the whole
document, every veth end in it exactly once (Wine names adapters by GUID texts, so
the ends are told apart by their hardware addresses); any other run must fail with
the message and an empty standard output.

The churn is paced by the machine's own speed: the enumeration is timed first, with
the namespace at rest, and a change then comes every quarter of that time, so that
about four changes fall between two calls of the program on a fast machine as on a
slow one. A probe beside the runs measures how much the churn bites (calls into a
block of exactly the size named find the list grown; it asks again, a few rounds at
most, until it has seen that once) and how many filling calls the program's
enumeration, with its headroom, needed in each of its runs. Only the program's runs
decide the verdict; what the probe saw is reported.
Usage: lanroster_wine_churn_test.py BUILD [--runs N] [--pairs N]."""
import argparse
import json
import os
import shutil
import time

from netns_support import Namespace, populate
from processes import end_helper, start_helper
from wine_support import Checks, Prefix

CHANGES_PER_ENUMERATION = 4
# The program writes its message before every exit 1, so an exit 1 with nothing
# written is the process ended from outside: the wineserver ends a client with exit
# code 1 when a request on its socket fails ("Protocol error", on the server's
# standard error, which is kept in the work folder). Such a run says nothing of the
# program; it is run again, a few times at most, and counted in the report.
MOST_ENDED_BY_WINE = 2
# Below this a bash loop cannot keep the pace; the churn is then only the harder.
SHORTEST_PERIOD_S = 0.005

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("build")
parser.add_argument("--runs", type=int, default=100)
parser.add_argument("--pairs", type=int, default=50)
arguments = parser.parse_args()
build = os.path.abspath(arguments.build)
work = os.path.join(build, "wine-lanroster-churn")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
program = os.path.join(work, "Lanroster.exe")
shutil.copy(os.path.join(build, "nativelib", "Lanroster.exe"), program)
probe = os.path.join(work, "ip-helper-probe.exe")
shutil.copy(os.path.join(build, "tests", "wine", "ip-helper-probe.exe"), probe)
probe_calls = 10
probe_rounds = 3
probe_fills = 30
t = Checks()
started = time.monotonic()


def probe_json(wine, inside, *args):
    run = wine.run(probe, *args, prefix_command=inside)
    try:
        return json.loads(run.stdout) if run.returncode == 0 else None
    except ValueError:
        return None


with Namespace("winechurn") as ns, Prefix(os.path.join(work, "prefix")) as wine:
    populate(ns, arguments.pairs)
    ends = {link["address"].upper().replace(":", "-")
            for link in json.loads(ns.ip("-j", "link", "show").stdout)
            if link["ifname"].startswith(("va", "vb"))}
    t.check(len(ends) == 2 * arguments.pairs, f"{2 * arguments.pairs} veth ends with distinct hardware addresses")
    inside = ("ip", "netns", "exec", ns.name)
    server_log = os.path.join(work, "wineserver.log")
    wine.stop_server()
    outcomes = {"document": 0, "enumeration failed": 0}
    odd = []
    ended_by_wine = 0
    churner = None
    try:
        # The server and its services start before the churn, as on a running host.
        wine.start_server(prefix_command=inside, log=server_log)
        calm = probe_json(wine, inside, "fill", "10") or {}
        period = max(calm.get("ms", 0) / 1000 / CHANGES_PER_ENUMERATION, SHORTEST_PERIOD_S)

        # One ip process takes the changes from a pipe, so that the churn does not
        # take a core from Wine: two pairs come and go in turn.
        def pair(n, verb):
            return (f"echo 'link add c{n} type veth peer name d{n}'; echo 'link set c{n} up'"
                    if verb == "add" else f"echo 'link del c{n}'")
        cycle = f"; sleep {period:.4f}; ".join([pair(0, "add"), pair(1, "add"), pair(0, "del"), pair(1, "del")])
        churn_script = (f"end=$((SECONDS+600)); while [ $SECONDS -lt $end ]; do {cycle}; sleep {period:.4f}; "
                        f"done | ip -n {ns.name} -force -batch - >/dev/null 2>&1")
        churner = start_helper(["bash", "-c", churn_script])
        grown = rounds = 0
        while grown == 0 and rounds < probe_rounds:
            probed = wine.run(probe, "twice", str(probe_calls), prefix_command=inside)
            rounds += 1
            grown += int(probed.stdout) if probed.returncode == 0 and probed.stdout.strip().isdigit() else 0
        for number in range(arguments.runs):
            # Wine keeps an entry for every interface it has seen, removed ones too,
            # so under churn its list, and the time each enumeration takes, grow
            # from run to run; a new server every 20 runs starts it afresh.
            if number and number % 20 == 0:
                wine.stop_server(prefix_command=inside)
                wine.start_server(prefix_command=inside, log=server_log)
            run = wine.run(program, prefix_command=inside)
            while (run.returncode, run.stdout, run.stderr) == (1, b"", b"") and ended_by_wine < MOST_ENDED_BY_WINE:
                ended_by_wine += 1
                run = wine.run(program, prefix_command=inside)
            if run.returncode == 0 and run.stderr == b"":
                try:
                    document = json.loads(run.stdout)
                    listed = [a.get("physical_address") for a in document]
                    if all(listed.count(end) == 1 for end in ends):
                        outcomes["document"] += 1
                        continue
                except (ValueError, AttributeError):
                    pass
            if run.returncode == 1 and run.stdout == b"" and run.stderr == b"GetAdaptersAddresses() failed...":
                outcomes["enumeration failed"] += 1
                continue
            odd.append((run.returncode, run.stdout[:200], run.stderr[:200]))
        filled = probe_json(wine, inside, "fill", str(probe_fills))
    finally:
        if churner is not None:
            end_helper(churner)
        wine.stop_server(prefix_command=inside)
    with open(server_log, "rb") as log:
        server_said = [line for line in log.read().decode(errors="replace").splitlines() if line.strip()]
    print(f"  enumeration at rest {calm.get('ms')} ms, a change every {period * 1000:.1f} ms; "
          f"{arguments.runs} runs among {arguments.pairs} veth pairs under churn: {outcomes}; "
          f"the list grew between the probe's two calls {grown} times in {rounds * probe_calls}; "
          f"filling calls per enumeration with the headroom (calls: runs): {filled}; "
          f"runs ended by Wine (exit 1, nothing written) and run again: {ended_by_wine}; "
          f"the server's messages: {server_said[-3:]}; "
          f"{time.monotonic() - started:.0f} s")
    t.check("ms" in calm, "the probe timed the enumeration at rest")
    t.check(probed.returncode == 0, f"the probe ran under churn (exit {probed.returncode}, "
                                    f"{probed.stderr[-200:]!r})")
    t.check(filled is not None, "the probe made the program's enumeration under churn")
    t.check(not odd, f"every run was a whole document or the enumeration message ({odd[:3]})")
    t.check(outcomes["document"] * 100 >= arguments.runs * 99, "at least 99 in 100 runs wrote the whole document")

t.finish()
