"""The extension's library.swf of each platform, read from inside the shipped
package, run by a real ActionScript virtual machine, Ruffle, in headless Chromium,
as the runtime runs an extension's library: its bytes loaded into the application's
domain, its classes reached by name. A probe drives every member of Tovrane against
a stand-in ExtensionContext compiled into it, in each of the stand-in's modes (the
default library, on Ruffle, which reports Windows as its operating system, as on
Windows where the package lacks the application's architecture); then the example
application, compiled with Tovrane.ane on the external library path as
an application developer compiles it, runs after the Windows library and shows its
answers, and a screenshot of it is saved.

usage: avm2_test.py ROOT DIST WORK   (WORK gets the compiled SWFs and example.png)"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import zipfile

from checks import Checks
from processes import end_helper, start_helper

root, dist, work = (os.path.abspath(a) for a in sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))
royale = os.path.join(root, "actionscript", "compiler", "node_modules", "@apache-royale", "royale-js",
                      "royale-asjs")
browser = os.path.join(here, "browser")
player_declarations = os.path.join(here, "player")
air_declarations = os.path.join(here, "air")
files = os.path.join(work, "files")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(files)
t = Checks()
check = t.check

PLATFORMS = ["Windows-x86", "Windows-x86-64", "default"]
ID = "org.nativelib.tovrane"
# KnownFolder's DOWNLOADS and PUBLIC_DOWNLOADS, as Windows names them (tovrane_wine
# and actionscript_api check every constant against Windows' own headers).
DOWNLOADS, PUBLIC_DOWNLOADS = "{374DE290-123F-4565-9164-39C4925E467B}", "{3D644C9B-1FB8-4F30-9B45-F670235F79C0}"
# What a Windows library's members answer in each of the stand-in's modes: in
# "answer" mode the stand-in answers with the function's name and arguments.
ANSWERED = [["EXTENSION_ID", "string", ID], ["isSupported", "boolean", True], ["unsupportedReason", "string", ""],
            ["getComputerName", "string", "getComputerName()"],
            ["getModuleFileName", "string", "getModuleFileName()"],
            ["getSpecialFolder", "string", "getSpecialFolder(26)"],
            ["readRegString", "string", "readRegString(SOFTWARE\\Vendor,Name)"],
            ["readRegString null", "string", "readRegString(,)"],
            ["getKnownFolder", "string", f"getKnownFolder({DOWNLOADS},0)"],
            ["getKnownFolder flags", "string", f"getKnownFolder({PUBLIC_DOWNLOADS},49152)"],
            ["dispose", "null", None], ["getComputerName again", "string", "getComputerName()"]]


def failed(supported, reason=""):
    """The documented answers when the native side gives nothing usable; the
    reason, a part of unsupportedReason's sentence."""
    return [["EXTENSION_ID", "string", ID], ["isSupported", "boolean", supported],
            ["unsupportedReason", "string", reason],
            ["getComputerName", "string", ""], ["getModuleFileName", "string", ""],
            ["getSpecialFolder", "string", ""], ["readRegString", "null", None],
            ["readRegString null", "null", None], ["getKnownFolder", "string", ""],
            ["getKnownFolder flags", "string", ""], ["dispose", "null", None],
            ["getComputerName again", "string", ""]]


# The one native call that checks the library answers, made when the context opens.
PROBE = ("getModuleFileName", [])
CALLS = [("getComputerName", []), ("getModuleFileName", []), ("getSpecialFolder", [["int", 26]]),
         ("readRegString", [["String", "SOFTWARE\\Vendor"], ["String", "Name"]]),
         ("readRegString", [["null", None], ["null", None]]),
         ("getKnownFolder", [["String", DOWNLOADS], ["int", 0]]),
         ("getKnownFolder", [["String", PUBLIC_DOWNLOADS], ["int", 0xC000]])]
CREATE = {"request": "create", "extensionID": ID, "contextType": None}


def with_context(calls, context):
    return [{"request": "call", "context": context, "functionName": name, "args": args} for name, args in calls]


# One context, made with the extension's ID and checked with one call, for every
# call until dispose(); a new one, checked again, for the call after it.
REUSED = ([CREATE] + with_context([PROBE] + CALLS, 1) + [{"request": "dispose", "context": 1}, CREATE] +
          with_context([PROBE, ("getComputerName", [])], 2))
# No context: the failure is kept until dispose(), and nothing is called.
NO_CONTEXT_REQUESTS = [CREATE] * 2
# A context whose library does not answer: checked once, no member calls it, and
# dispose() releases it.
NOT_ANSWERING = ([CREATE] + with_context([PROBE], 1) + [{"request": "dispose", "context": 1}, CREATE] +
                 with_context([PROBE], 2))
UNKNOWN = f"The AIR runtime does not know the extension {ID}"
NOT_LISTED = (f": list it in the application descriptor's <extensions> as <extensionID>{ID}</extensionID>; when it "
              f"is listed, the runtime could not find or run the extension's initializer in Tovrane.dll")
# A context whose dispose() throws is forgotten all the same: the next call opens a
# new one.
WINDOWS = {"answer": (ANSWERED, REUSED),
           "no context": (failed(False, UNKNOWN + NOT_LISTED), NO_CONTEXT_REQUESTS),
           "creation throws": (failed(False, UNKNOWN + " (Error: the stand-in's creation fails): list it"),
                               NO_CONTEXT_REQUESTS),
           "call throws": (failed(False, "The extension's native library did not answer (Error: the stand-in's "
                                         "call fails): Windows may have refused to load Tovrane.dll"), NOT_ANSWERING),
           "not a string": (failed(True), REUSED),
           "dispose throws": (ANSWERED, REUSED),
           "no native library": (failed(False, "The extension's native library did not answer (ArgumentError: "
                                               "Error #3500: The extension context does not have a method with the "
                                               "name getModuleFileName.): Windows may have refused to load "
                                               "Tovrane.dll (security software blocked or quarantined it, or a DLL "
                                               "it needs is missing), or the application's copy of the package is "
                                               "damaged: check the security software's log, and package the "
                                               "application again with Tovrane.ane."), NOT_ANSWERING),
           "not on the runtime": (failed(False, "Tovrane is not running on the AIR runtime, which alone has the "
                                                "extension API"), [])}
# Ruffle reports Windows ("Windows 8") as its operating system: the default library
# runs there as the runtime runs it on Windows, for an architecture the package
# lacks.
DEFAULT_REASON = ("Tovrane has no native library for this application's architecture: on Windows the AIR runtime "
                  "loads this default implementation only when the package lacks the platform of the application's "
                  "architecture (Windows-x86 for a 32-bit application, Windows-x86-64 for a 64-bit one): package "
                  "the application with Tovrane.ane, which carries both.")


def agree(got, expected):
    """The answers as expected, the reason's sentence holding the expected part, and
    an expected "" meaning none."""
    if got is None or len(got) != len(expected):
        return False
    return all(g == e if e[0] != "unsupportedReason" or e[2] == "" else
               g[:2] == e[:2] and isinstance(g[2], str) and e[2] in g[2] for g, e in zip(got, expected))


SAMPLE_LINES = ["Tovrane example", "isSupported: true", "getComputerName(): TOVRANE-PC",
                "getModuleFileName(): C:\\Program Files\\Tovrane Example\\TovraneExample.exe",
                "getSpecialFolder(CSIDL.APPDATA): C:\\Users\\Ada\\AppData\\Roaming",
                "getKnownFolder(KnownFolder.DOWNLOADS): D:\\Ada\\Downloads",
                "readRegString(ProductName): Windows 10 Pro", "", "Network adapters with IPv6 enabled: 2",
                "{3C1A6E2F-7B40-4D95-A1C8-5E0F92B4D731}", "  hardware address: 00-15-5D-4A-21-07",
                "  IPv6 addresses: 2001:db8:42::17, fe80::8d2c:41ff:fe3b:9a10%12",
                "{6F2B9D14-0E3C-4A87-B5D2-91C8E7A4F036}", "  hardware address: none", "  IPv6 addresses: ::1"]


def numbered_in_order(requests):
    """The stand-in numbers contexts across scenarios; here each scenario's from 1."""
    seen = {}
    for request in requests:
        if "context" in request:
            request["context"] = seen.setdefault(request["context"], len(seen) + 1)
    return requests


def mxmlc(main, output, source_path, external, declarations):
    """Compiles an application for the SWF target. The classes of the player and
    the runtime that it uses are declared in the folders of declarations (Royale's
    playerglobal.swc holds the browser's): on its source path, but kept out of the
    SWF, since whatever runs it supplies them."""
    externs = sorted(os.path.splitext(os.path.relpath(os.path.join(folder, name), declared))[0].replace(os.sep, ".")
                     for declared in declarations
                     for folder, _, names in os.walk(declared) for name in names if name.endswith(".as"))
    command = [os.path.join(royale, "bin", "mxmlc"), "-compiler.targets=SWF", "-debug=false",
               "-target-player=11.7", "-swf-version=20", "-default-size", "640", "400",
               "-external-library-path=" + ",".join(
                   [os.path.join(royale, "frameworks", "libs", "player", "11.7", "playerglobal.swc")] + external),
               "-source-path"] + declarations + source_path + [
               "-externs=" + ",".join(externs), "-output", output, main]
    run = subprocess.run(command, capture_output=True, text=True, cwd=work)
    return run.returncode == 0 and os.path.exists(output) and "Warning" not in run.stdout + run.stderr, \
        (run.stdout + run.stderr)[-2000:]


runner = os.path.join(browser, "run-swf.mjs")
missing = [p for p in (os.path.join(browser, "node_modules", "@ruffle-rs", "ruffle"),
                       os.path.join(browser, "node_modules", "puppeteer-core"), "/usr/bin/chromium",
                       os.path.join(royale, "bin", "mxmlc")) if not os.path.exists(p)]
if missing:
    print(f"FAIL: missing {missing}: run scripts/install-deps --tests")
    sys.exit(1)

# The example as a developer builds it: the package on the external library path.
with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
    probe = pool.submit(mxmlc, os.path.join(here, "avm2", "LibraryProbe.as"), os.path.join(files, "probe.swf"),
                        [os.path.join(here, "avm2")], [], [player_declarations])
    # The runtime's ExtensionContext, which the AIR SDK's own library declares, from
    # our declaration of it (the player's classes beside it are declared here); at
    # run time the probe, loaded first, has the stand-in.
    runtime_declarations = os.path.join(work, "runtime-declarations")
    shutil.copytree(os.path.join(root, "actionscript", "runtime", "flash", "external"),
                    os.path.join(runtime_declarations, "flash", "external"))
    example = pool.submit(mxmlc, os.path.join(root, "examples", "tovrane-example", "src", "TovraneExample.as"),
                          os.path.join(files, "example.swf"), [], [os.path.join(dist, "Tovrane.ane")],
                          [player_declarations, air_declarations, runtime_declarations])
    for what, future in (("the probe", probe), ("the example, against Tovrane.ane", example)):
        compiled, output = future.result()
        check(compiled, f"{what} compiles without a warning" + ("" if compiled else f":\n{output}"))
if t.failures:
    t.finish()

runs = []
with zipfile.ZipFile(os.path.join(dist, "Tovrane.ane")) as package:
    for platform in PLATFORMS:
        with open(os.path.join(files, f"{platform}.swf"), "wb") as library:
            library.write(package.read(f"META-INF/ANE/{platform}/library.swf"))
for platform in PLATFORMS:
    runs.append({"name": platform, "swf": "probe.swf", "parameters": {"library": f"/files/{platform}.swf"}})
screenshot = os.path.join(work, "example.png")
runs.append({"name": "example", "swf": "probe.swf", "screenshot": screenshot,
             "parameters": {"library": "/files/Windows-x86.swf", "example": "/files/example.swf"}})
# Chromium's processes are the runner's children: a helper, they end with it even
# when it has to be stopped.
runner_process = start_helper(["node", runner, files, json.dumps(runs)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
try:
    played_out, played_err = runner_process.communicate(timeout=300)
except subprocess.TimeoutExpired:
    played_out, played_err = "", "the runner did not end within 300 s"
finally:
    end_helper(runner_process)
check(runner_process.returncode == 0, f"Chromium and Ruffle ran ({played_err[-1000:]})")
results = json.loads(played_out) if runner_process.returncode == 0 else {}


def findings(name):
    result = results.get(name, {})
    found = result.get("findings", [])
    ended = any(f.get("done") for f in found)
    check(ended and not any("error" in f for f in found),
          f"{name}: the probe ran to its end" + ("" if ended else f" ({found[:2]}; {result.get('console', [])[-8:]})"))
    return found


for platform in PLATFORMS:
    found = findings(platform)
    scenarios = {s["mode"]: s for s in next((f["scenarios"] for f in found if "scenarios" in f), [])}
    expected_modes = WINDOWS if platform != "default" else {mode: (failed(False, DEFAULT_REASON), [])
                                                            for mode in WINDOWS}
    for mode, (answers, requests) in expected_modes.items():
        scenario = scenarios.get(mode, {})
        got_answers = scenario.get("answers")
        got_requests = numbered_in_order(scenario.get("requests", []))
        threw = [a for a in got_answers or [] if a[1] == "threw"]
        check(not threw and got_answers is not None, f"{platform}, {mode}: nothing thrown to the caller ({threw})")
        check(agree(got_answers, answers), f"{platform}, {mode}: every member's answer and the reason"
              + ("" if agree(got_answers, answers) else f"\n      got      {got_answers}\n      expected {answers}"))
        if platform == "default" or mode == "not on the runtime":
            what = "the runtime's class never touched"
        elif requests is NO_CONTEXT_REQUESTS:
            what = "a context asked for with the extension's ID once until dispose(), no native call made"
        elif requests is NOT_ANSWERING:
            what = "the context checked with one call, no member's call made, released by dispose()"
        else:
            what = "each native function by its name, with its arguments and their types, through one context"
        check(got_requests == requests, f"{platform}, {mode}: {what}"
              + ("" if got_requests == requests else f"\n      got      {got_requests}\n      expected {requests}"))

found = findings("example")
shown = next((f for f in found if "example" in f), {})
check(shown.get("example") == ["\n".join(SAMPLE_LINES)],
      f"the example shows isSupported and the four answers ({shown.get('example')})")
check([r.get("functionName") for r in numbered_in_order(shown.get("requests", [])) if r["request"] == "call"] ==
      [PROBE[0], "getComputerName", "getModuleFileName", "getSpecialFolder", "getKnownFolder", "readRegString"],
      "the example's calls reach the stand-in through the loaded library")
check(os.path.getsize(screenshot) > 1000 if os.path.exists(screenshot) else False,
      f"a screenshot of the example running: {screenshot}")
t.finish()
