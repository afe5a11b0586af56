"""Benchmarks the Linux report program at scale, in a network namespace of N veth
pairs whose ends each hold two global IPv6 addresses and a link-local one, against
its limit (the same two kernel dumps with each message walked once, and nothing
converted, stored, sorted or written), the getnameinfo floor (the dumps and one
getnameinfo per address), the C library's getifaddrs (the floors are built against
musl, as the program is), `ip -j -6 addr show`, and, given --glibc, the same
sources linked statically with glibc, as the program shipped before musl; and, given
the x86-64 Windows build, each of the library's named functions under Wine against
the bare Windows calls it makes. Writes Markdown tables to the output file and,
with --plot, the instruction counts against N as an SVG picture (gnuplot).

A run of the report or a floor in which the kernel marked a dump interrupted reads
that dump again and counts more instructions: such runs are told by their third
request to the kernel, left out of the instruction count and said so.

usage: run_bench.py --lanroster PATH --floor PATH [--glibc PATH] [--sizes 1,10,100,1000] [--runs 10]
                    [--windows-build DIR] [--calls 10000] [--library-runs 5]
                    [--artifacts DIST] [--out bench/results.md] [--plot bench/scaling.svg]"""
import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from netns_support import Namespace, populate
from wine_support import Prefix


arguments = argparse.ArgumentParser()
arguments.add_argument("--lanroster", required=True)
arguments.add_argument("--floor", required=True)
arguments.add_argument("--glibc", help="the report program built against glibc, to measure beside it")
arguments.add_argument("--sizes", default="1,10,100,1000")
arguments.add_argument("--runs", type=int, default=10)
arguments.add_argument("--windows-build")
arguments.add_argument("--calls", type=int, default=10000)
arguments.add_argument("--library-runs", type=int, default=5)
arguments.add_argument("--artifacts", default="dist")
arguments.add_argument("--out", default="bench/results.md")
arguments.add_argument("--plot", help="draw the instruction counts against N into this SVG file")
options = arguments.parse_args()
sizes = [int(n) for n in options.sizes.split(",")]
floor = os.path.abspath(options.floor)
commands = {"lanroster": [os.path.abspath(options.lanroster)],
            "limit": [floor, "dumps"],
            "getnameinfo floor": [floor, "getnameinfo"],
            "getifaddrs": [floor, "getifaddrs"],
            "ip -j -6 addr show": ["ip", "-j", "-6", "addr", "show"]}
if options.glibc:
    commands["lanroster on glibc"] = [os.path.abspath(options.glibc)]
# The programs that make exactly two requests when no dump is read again.
TWO_REQUESTS = ("lanroster", "limit", "getnameinfo floor", "lanroster on glibc")
ATTEMPTS = 5


def instructions(ns, name, command):
    """Instructions of one settled run, and how many runs were left out because a
    dump was read again."""
    left_out = 0
    for _ in range(ATTEMPTS):
        run = ns.run("valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--trace-syscalls=yes",
                     *command)
        found = re.search(rb"Collected : (\d+)", run.stderr)
        requests = run.stderr.count(b"sys_sendto")
        if name in TWO_REQUESTS and requests != 2:
            left_out += 1
            continue
        return (int(found.group(1)) if found else None), left_out
    return None, left_out


# A value every Wine prefix holds in the 64-bit view, so that readRegString and its
# bare calls both stop at the first view.
REGISTRY_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
LIBRARY_CALLS = [("getComputerName", [], "GetComputerNameW"),
                 ("getModuleFileName", [], "GetModuleFileNameW"),
                 ("getSpecialFolder", ["int:26"], "SHGetSpecialFolderPathW (CSIDL_APPDATA)"),
                 ("readRegString", [f"str:{REGISTRY_KEY}", "str:ProductName"],
                  "RegOpenKeyExW + RegQueryValueExW + RegCloseKey"),
                 ("getKnownFolder", ["str:{374DE290-123F-4565-9164-39C4925E467B}"],
                  "SHGetKnownFolderPath (FOLDERID_Downloads) + CoTaskMemFree")]


def library_times(build, calls, runs):
    """Median nanoseconds per call, through the library and bare, per function."""
    with tempfile.TemporaryDirectory(prefix="tovrane-bench-") as work:
        for path in ("nativelib/Tovrane.dll", "tools/tovrane-call/Adobe AIR.dll",
                     "tools/tovrane-call/tovrane-call.exe", "bench/bare-calls.exe"):
            shutil.copy(os.path.join(build, path), work)
        # Through the library, as the runtime calls it; and the bare Windows calls.
        programs = {"repeat": [os.path.join(work, "tovrane-call.exe"), "call", "--repeat"],
                    "bare": [os.path.join(work, "bare-calls.exe")]}
        times = {(name, mode): [] for name, _, _ in LIBRARY_CALLS for mode in ("repeat", "bare")}
        with Prefix(os.path.join(work, "prefix")) as wine:
            for _ in range(runs):  # interleaved
                for (name, arguments, _), mode in [(c, m) for c in LIBRARY_CALLS for m in ("repeat", "bare")]:
                    run = wine.run(*programs[mode], str(calls), name, *arguments, cwd=work)
                    timed = re.search(rb"([0-9.]+) ns per call", run.stderr)
                    if run.returncode != 0 or not timed:
                        sys.exit(f"{mode} {name} failed: {run.returncode} {run.stderr[-500:]!r}")
                    if mode == "bare" and b'"failures":0' not in run.stdout:
                        sys.exit(f"the bare calls of {name} failed: {run.stdout!r}")
                    times[(name, mode)].append(float(timed.group(1)))
        return {key: statistics.median(values) for key, values in times.items()}


rows = []
notes = []
for pairs in sizes:
    with Namespace(f"bench{pairs}") as ns:
        addresses = populate(ns, pairs)
        walls = {name: [] for name in commands}
        for _ in range(options.runs):  # interleaved
            for name, command in commands.items():
                start = time.perf_counter()
                ns.run(*command)
                walls[name].append(time.perf_counter() - start)
        counts = {}
        for name, command in commands.items():
            counts[name], left_out = instructions(ns, name, command)
            if left_out:
                notes.append(f"N = {pairs}: {left_out} run(s) of {name} read a dump again and were left out"
                             + ("" if counts[name] else "; no settled run in " + str(ATTEMPTS)) + ".")
        rows.append((pairs, addresses, {n: statistics.median(w) for n, w in walls.items()}, counts))
        print(f"N={pairs}: {addresses} addresses, {counts}", flush=True)


def ratio(a, b):
    return f"{a / b:.3f}" if a and b else "n/a"


out = ["# Benchmarks", "",
       f"Machine: {platform.node()}, {platform.machine()}, {os.cpu_count()} cores, Linux {platform.release()}. "
       f"Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC. "
       f"Instructions from valgrind's callgrind, of a run in which no dump was read again; wall time the "
       f"median of {options.runs} interleaved runs.", "",
       "## lanroster at scale (N veth pairs, each end two global IPv6 addresses and a link-local one)", "",
       "Instructions:", "",
       "| N | addresses | lanroster | limit | lanroster/limit | getnameinfo floor | getifaddrs "
       "| ip -j -6 addr show | lanroster/ip |" + (" lanroster on glibc | lanroster/glibc |" if options.glibc else ""),
       "|---|---|---|---|---|---|---|---|---|" + ("---|---|" if options.glibc else "")]
for pairs, addresses, wall, counts in rows:
    out.append(f"| {pairs} | {addresses} | {counts['lanroster']} | {counts['limit']} "
               f"| {ratio(counts['lanroster'], counts['limit'])} | {counts['getnameinfo floor']} "
               f"| {counts['getifaddrs']} | {counts['ip -j -6 addr show']} "
               f"| {ratio(counts['lanroster'], counts['ip -j -6 addr show'])} |" +
               (f" {counts['lanroster on glibc']} | {ratio(counts['lanroster'], counts['lanroster on glibc'])} |"
                if options.glibc else ""))
out += ["", "Wall time, ms:", "", "| N | " + " | ".join(commands) + " |",
        "|---|" + "---|" * len(commands)]
for pairs, _, wall, _ in rows:
    out.append(f"| {pairs} | " + " | ".join(f"{wall[name] * 1e3:.2f}" for name in commands) + " |")
by_size = {pairs: counts for pairs, _, _, counts in rows}
if 100 in by_size and 1000 in by_size:
    growth = {n: ratio(by_size[1000][n], by_size[100][n]) for n in commands}
    out += ["", "Growth in instructions from N = 100 to N = 1000 (linear is 10): " +
            ", ".join(f"{n} {g}" for n, g in growth.items()) + "."]
if notes:
    out += [""] + notes
if options.windows_build:
    library = library_times(os.path.abspath(options.windows_build), options.calls, options.library_runs)
    out += ["", f"## Tovrane.dll (x86-64) under Wine: median ns per call of {options.library_runs} interleaved "
            f"runs of {options.calls} calls", "",
            "| function | through the library | bare calls | bare | library/bare |", "|---|---|---|---|---|"]
    for name, _, bare_calls in LIBRARY_CALLS:
        through, bare = library[(name, "repeat")], library[(name, "bare")]
        out.append(f"| {name} | {through:.1f} | {bare_calls} | {bare:.1f} | {ratio(through, bare)} |")
out += ["", "## Artifact sizes", "", "| artifact | bytes |", "|---|---|"]
for artifact in ("windows-x86/Tovrane.dll", "windows-x86/Lanroster.exe", "windows-x86-64/Tovrane.dll",
                 "windows-x86-64/Lanroster.exe", "linux-x86-64/lanroster"):
    path = os.path.join(options.artifacts, artifact)
    out.append(f"| {artifact} | {os.path.getsize(path) if os.path.exists(path) else 'not built'} |")
if options.glibc:
    with tempfile.TemporaryDirectory(prefix="lanroster-glibc-") as work:
        stripped = os.path.join(work, "lanroster")
        subprocess.run(["strip", "-o", stripped, options.glibc], check=True)
        out.append(f"| linux-x86-64/lanroster on glibc, stripped as it shipped before musl | "
                   f"{os.path.getsize(stripped)} |")
if options.plot:
    with tempfile.TemporaryDirectory(prefix="lanroster-plot-") as work:
        data = os.path.join(work, "counts.dat")
        with open(data, "w") as table:
            for pairs, _, _, counts in rows:
                table.write(f"{pairs} " + " ".join(str(counts[n] or "NaN") for n in commands) + "\n")
        lines = ", ".join(f"'{data}' using 1:{i + 2} with linespoints title '{name}'"
                          for i, name in enumerate(commands))
        script = (f"set terminal svg size 720,480 font 'sans,12' background rgb 'white'\n"
                  f"set output '{os.path.abspath(options.plot)}'\n"
                  "set logscale xy\nset grid\nset key top left\n"
                  "set xlabel 'N veth pairs (6N + 1 IPv6 addresses)'\nset ylabel 'instructions (callgrind)'\n"
                  "set title 'The report and its floors at scale'\n"
                  f"plot {lines}\n")
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
os.makedirs(os.path.dirname(os.path.abspath(options.out)), exist_ok=True)
open(options.out, "w").write("\n".join(out) + "\n")
print("\n".join(out))
