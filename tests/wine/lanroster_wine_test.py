"""Lanroster.exe under Wine (x86-64 here, x86 in the test guest) inside a network
namespace: Wine's IP Helper reads the namespace its wineserver was started in, so
the server is started there. Also with a stranger's iphlpapi.dll beside the program
and in its working folder, where Windows looks first for an imported DLL of that
name (Wine's own copy wins unless told to search as Windows does, which the test
tells it): the program must load neither."""
import json
import os
import shutil

from netns_support import Namespace, veth_pair
from wine_support import Checks, Prefix, test_arguments

arguments = test_arguments(__doc__)
build = arguments.build
work = os.path.join(build, "wine-lanroster")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
program = os.path.join(work, "Lanroster.exe")
shutil.copy(os.path.join(build, "nativelib", "Lanroster.exe"), program)
planted = os.path.join(build, "tests", "wine", "iphlpapi.dll")
working_folder = os.path.join(work, "working")
control = os.path.join(work, "control")
for folder in (working_folder, control):
    os.makedirs(folder)
shutil.copy(os.path.join(build, "tests", "wine", "ip-helper-probe.exe"), control)
# Windows' search order for this DLL: a file found by the search before Wine's own.
windows_search = {"WINEDLLOVERRIDES": "iphlpapi=n,b"}


def marked(folder):
    """Whether the planted DLL was loaded from the folder: its mark, named after the
    module as Windows names it, in any case."""
    return any(name.lower() == "iphlpapi.dll.loaded" for name in os.listdir(folder))


t = Checks()

with Namespace("wine") as ns, Prefix(os.path.join(work, "prefix"), arguments.arch, arguments.prefix) as wine:
    expected = veth_pair(ns, ("w0a", "w0b"), ("02:00:5e:00:53:11", "02:00:5e:00:53:12"), "2001:db8:5")
    inside = ("ip", "netns", "exec", ns.name)
    # The prefix's server was started outside; stop it and start one inside.
    wine.stop_server()
    wine.start_server(prefix_command=inside)
    try:
        # Lanroster.exe never fails silently (exit 1 always comes with its message),
        # so a silent failure is Wine's own start inside a fresh server: try again.
        for attempt in range(3):
            run = wine.run(program, prefix_command=inside)
            if run.returncode == 0 or run.stdout or run.stderr:
                break
            print(f"  Wine did not start the program (exit {run.returncode}); again")
            wine.stop_server(prefix_command=inside)
        t.check(run.returncode == 0, f"exit code 0 (got {run.returncode})")
        t.check(run.stderr == b"", f"standard error empty ({run.stderr[:200]!r})")
        report = json.loads(run.stdout)
        t.check(isinstance(report, list) and all(set(a) <= {"adapter_name", "physical_address", "address"}
                                                 for a in report), "a valid document of adapter objects")
        t.check(all(a["adapter_name"].startswith("{") and a["adapter_name"].endswith("}") for a in report),
                "Wine names adapters by GUID texts")

        def comparable(adapters):
            # Wine gives zones as numbers, ip gives names: compare without the zone.
            # Windows gives the loopback adapter no hardware address; Linux gives it
            # six zero bytes.
            def hardware(a):
                address = a.get("physical_address", "")
                return "" if address == "00-00-00-00-00-00" else address
            return sorted((hardware(a), tuple(sorted(x.split("%")[0] for x in a.get("address", []))))
                          for a in adapters)
        t.check(comparable(report) == comparable(expected),
                "hardware and IPv6 addresses equal what ip reports for the namespace")
        if comparable(report) != comparable(expected):
            print("  Lanroster.exe:", comparable(report), "\n  ip:", comparable(expected))
        zones = [x for a in report for x in a.get("address", []) if x.startswith("fe80")]
        t.check(zones and all("%" in x for x in zones), "link-local addresses carry a zone")

        # The control: a program importing IP Helper by name takes the planted copy.
        shutil.copy(planted, control)
        imported = wine.run(os.path.join(control, "ip-helper-probe.exe"), cwd=control,
                            environment=windows_search, prefix_command=inside)
        t.check(marked(control) and imported.returncode == 1,
                f"control: an import by name loads a planted iphlpapi.dll (exit {imported.returncode})")
        for folder in (work, working_folder):
            shutil.copy(planted, folder)
        planted_run = wine.run(program, cwd=working_folder, environment=windows_search, prefix_command=inside)
        marks = [folder for folder in (work, working_folder) if marked(folder)]
        t.check(not marks, f"the iphlpapi.dll beside the program and in its working folder stay unloaded ({marks})")
        t.check(planted_run.returncode == 0 and planted_run.stderr == b"" and
                comparable(json.loads(planted_run.stdout or b"[]")) == comparable(expected),
                f"with them there the report still equals what ip reports (exit {planted_run.returncode}, "
                f"{planted_run.stderr[:200]!r})")
    finally:
        wine.stop_server(prefix_command=inside)

t.finish()
