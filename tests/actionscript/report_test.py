"""The example's LanrosterReport, the class an application copies to run the
report program, compiled for Node by Royale's ActionScript compiler with full type
checking, against a stand-in for the runtime's NativeProcess
(tests/actionscript/process-stand-in/) that starts the real program and hands its
output over in pieces of a few bytes, sometimes the last one after the exit event.

- In a network namespace with a veth pair, the shipped Lanroster.exe (x86-64, under
  Wine, whose server runs in the namespace) and the Linux lanroster: the class shows
  exactly the adapters that ip reports.
- In a namespace with IPv6 disabled everywhere, the real program's message and
  exit code 1.
- A process that exits with -1, 4294967295, NaN or 259; a document cut short;
  start() throwing each of its errors; isSupported false; the program missing from
  the application's folder: each gives its line, once, and nothing is thrown.

usage: report_test.py ROOT DIST WORK   (needs root for the namespaces)"""
import json
import os
import shutil
import subprocess
import sys

from checks import Checks
from netns_support import Namespace, veth_pair
from wine_support import Prefix

root, dist, work = (os.path.abspath(a) for a in sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))

compiler = os.path.join(root, "actionscript", "compiler", "node_modules", ".bin", "asnodec")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
t = Checks()
check = t.check

built = subprocess.run([compiler, "-debug=true", "-warnings=true", f"-js-output={os.path.join(work, 'harness')}",
                        f"-source-path+={os.path.join(root, 'examples', 'tovrane-example', 'src')}",
                        f"-source-path+={os.path.join(here, 'process-stand-in')}",
                        os.path.join(here, "report-harness", "ReportHarness.as")],
                       cwd=work, capture_output=True, text=True)
check(built.returncode == 0 and "Warning" not in built.stdout + built.stderr,
      "LanrosterReport compiles with no error or warning" + ("" if built.returncode == 0 else built.stdout[-3000:]))
if t.failures:
    t.finish()
harness = os.path.join(work, "harness", "bin", "js-debug", "index.js")

# The application's folders: one with each program as Lanroster.exe, one without.
folders = {}
for kind, program in (("windows", os.path.join(dist, "windows-x86-64", "Lanroster.exe")),
                      ("linux", os.path.join(dist, "linux-x86-64", "lanroster"))):
    folders[kind] = os.path.join(work, kind)
    os.makedirs(folders[kind])
    shutil.copy(program, os.path.join(folders[kind], "Lanroster.exe"))
empty = os.path.join(work, "empty")
os.makedirs(empty)
log = os.path.join(work, "events.json")
pieces_seen = set()


def report(scenario, folder=empty, prefix_command=(), environment=None):
    """What the class hands over, as the list of its calls' lines, and the events
    the stand-in sent."""
    if os.path.exists(log):
        os.remove(log)
    scenario = dict({"supported": True, "pieces": [3], "lastAfterExit": False}, **scenario)
    env = dict(environment or os.environ, LANROSTER_STAND_IN=json.dumps(scenario), LANROSTER_STAND_IN_FOLDER=folder,
               LANROSTER_STAND_IN_LOG=log)
    run = subprocess.run(list(prefix_command) + ["node", harness], env=env, capture_output=True, text=True,
                         timeout=60)
    calls = [json.loads(line) for line in run.stdout.splitlines()]
    events = json.load(open(log)) if os.path.exists(log) else []
    pieces_seen.update(size for name, *rest in events if name == "standardOutputData" for size in rest)
    if run.returncode != 0 or run.stderr or len(calls) != 1 or "lines" not in calls[0]:
        return [f"node {run.returncode}: {calls} {run.stderr[-500:]}"], events
    return calls[0]["lines"], events


def shown(adapters):
    """The lines the class shows for a report's adapters."""
    lines = [f"Network adapters with IPv6 enabled: {len(adapters)}"]
    for adapter in adapters:
        lines += [adapter["adapter_name"], f"  hardware address: {adapter.get('physical_address', 'none')}",
                  f"  IPv6 addresses: {', '.join(adapter.get('address', [])) or 'none'}"]
    return lines


def read_back(lines):
    """The adapters as (hardware address, addresses without zones), from the lines."""
    adapters = []
    for i in range(1, len(lines) - 2, 3):
        hardware = lines[i + 1].split(": ", 1)[1]
        addresses = lines[i + 2].split(": ", 1)[1]
        adapters.append(("" if hardware in ("none", "00-00-00-00-00-00") else hardware,
                         tuple(sorted(a.split("%")[0] for a in addresses.split(", ") if a != "none"))))
    return sorted(adapters)


# Pieces of 1, 2, 3 and 5 bytes in turn, the last after the exit event; and of 4
# bytes, the exit event last.
DELIVERIES = [([1, 2, 3, 5], True), ([4], False)]

with Namespace("report") as ns:
    expected = veth_pair(ns, ("r0a", "r0b"), ("02:00:5e:00:53:31", "02:00:5e:00:53:32"), "2001:db8:9")
    inside = ("ip", "netns", "exec", ns.name)
    for pieces, last_after_exit in DELIVERIES:
        lines, events = report({"run": ["{executable}"], "pieces": pieces, "lastAfterExit": last_after_exit},
                               folders["linux"], inside)
        order = [e[0] for e in events]
        passed = lines == shown(expected) and "exit" in order and (order.index("exit") < len(order) - 3) == \
            last_after_exit
        check(passed, f"Linux lanroster in pieces of {pieces}{', the last after exit' if last_after_exit else ''}: "
                      f"exactly the adapters ip reports" + ("" if passed else f"\n      {lines}\n      {order}"))

    with Prefix(os.path.join(work, "prefix")) as wine:
        wine.stop_server()
        wine.start_server(prefix_command=inside)
        try:
            for pieces, last_after_exit in DELIVERIES:
                lines, _ = report({"run": [wine.loader, "{executable}"], "pieces": pieces,
                                   "lastAfterExit": last_after_exit}, folders["windows"], inside, wine.env)
                passed = lines[:1] == [f"Network adapters with IPv6 enabled: {len(expected)}"] and \
                    all(lines[i].startswith("{") for i in range(1, len(lines), 3)) and \
                    read_back(lines) == read_back(shown(expected))
                check(passed, f"Lanroster.exe under Wine in pieces of {pieces}: the adapters ip reports, by GUID" +
                      ("" if passed else f"\n      {lines}"))
        finally:
            wine.stop_server(prefix_command=inside)

with Namespace("report-none") as ns:
    for scope in ("all", "default", "lo"):
        ns.run("sysctl", "-q", "-w", f"net.ipv6.conf.{scope}.disable_ipv6=1", check=True)
    direct = ns.run(os.path.join(folders["linux"], "Lanroster.exe"), text=True)
    lines, _ = report({"run": ["{executable}"], "pieces": [2]}, folders["linux"], ("ip", "netns", "exec", ns.name))
    check(direct.returncode == 1 and direct.stderr.strip() and
          lines == [f"Lanroster.exe failed with exit code 1: {direct.stderr.strip()}"],
          f"no IPv6 adapter: the program's own message and exit code 1 ({lines})")

MESSAGE = "GetAdaptersAddresses() failed (error 8): not enough memory\n"
document = subprocess.run([os.path.join(folders["linux"], "Lanroster.exe")], capture_output=True).stdout.decode()
CASES = [
    ("exit code -1", {"scripted": {"stdout": "", "stderr": MESSAGE, "exitCode": -1}},
     ["Lanroster.exe failed with exit code -1: " + MESSAGE.strip()]),
    ("exit code 4294967295, Windows' -1 unsigned",
     {"scripted": {"stdout": "", "stderr": MESSAGE, "exitCode": 4294967295}},
     ["Lanroster.exe failed with exit code -1: " + MESSAGE.strip()]),
    ("exit code NaN, the process ended by the application",
     {"scripted": {"stdout": document[:7], "stderr": "", "exitCode": "NaN"}},
     ["Lanroster.exe was ended before it finished (no exit code): no message"]),
    ("exit code 259, the runtime exiting", {"scripted": {"stdout": document, "stderr": "", "exitCode": 259}},
     ["Lanroster.exe gave exit code 259: the runtime could not tell how it ended: no message"]),
    ("a document cut short", {"scripted": {"stdout": document[:-2], "stderr": "", "exitCode": 0}, "pieces": [1],
                              "lastAfterExit": True},
     [f"Lanroster.exe gave no readable report (exit code 0, {len(document) - 2} bytes that are not a whole "
      f"report)."]),
    ("a document that is not a list of adapters", {"scripted": {"stdout": '{"adapter_name":"lo"}', "stderr": "",
                                                                "exitCode": 0}},
     ["Lanroster.exe gave no readable report (exit code 0, 21 bytes that are not a whole report)."]),
    ("start() throws #3213", {"throws": "Error #3213: Cannot perform operation on a NativeProcess that is already "
                                        "running."},
     ["Lanroster.exe could not be started: Error #3213: Cannot perform operation on a NativeProcess that is "
      "already running."]),
    ("start() throws #3214", {"throws": "Error #3214: NativeProcessStartupInfo.executable does not specify a valid "
                                        "executable file."},
     ["Lanroster.exe could not be started: Error #3214: NativeProcessStartupInfo.executable does not specify a "
      "valid executable file."]),
    ("start() throws #3219", {"throws": "Error #3219: The NativeProcess could not be started."},
     ["Lanroster.exe could not be started: Error #3219: The NativeProcess could not be started."]),
    ("isSupported false", {"supported": False},
     ["The adapters cannot be read: starting a program needs the extendedDesktop profile "
      "(NativeProcess.isSupported is false)."]),
]
for what, scenario, wanted in CASES:
    lines, _ = report(scenario, folders["linux"])
    check(lines == wanted, f"{what}: {lines}")
lines, _ = report({"run": ["{executable}"]}, empty)
check(lines == [f"Lanroster.exe is not in the application's folder ({os.path.join(empty, 'Lanroster.exe')})."],
      f"the program missing from the application's folder: {lines}")
print(f"  the stand-in handed standard output over in pieces of {sorted(pieces_seen)} bytes")
shutil.rmtree(work, ignore_errors=True)
t.finish()
