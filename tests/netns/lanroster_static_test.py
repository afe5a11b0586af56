"""The Linux report program as shipped: one static PIE built against musl, under
64 KiB, that carries no glibc, needs no interpreter and no shared library, has full
RELRO and a stack that cannot execute, and writes the whole document from an empty
root folder holding nothing but itself, the same document as the glibc build of
the same sources in the same namespace. Given the build it was stripped from,
checks that the program's functions with stack buffers check the stack guard.
Usage: lanroster_static_test.py SHIPPED BUILT GLIBC_BUILD."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from checks import Checks
from netns_support import Namespace, expected_report

program, built, glibc_build = (os.path.abspath(a) for a in sys.argv[1:4])
t = Checks()


def readelf(*options):
    return subprocess.run(["readelf", "-W"] + list(options) + [program], capture_output=True, text=True,
                          check=True).stdout


header, segments, dynamic = readelf("-h"), readelf("-l"), readelf("-d")
t.check(re.search(r"Type:\s+DYN ", header) is not None and re.search(r"FLAGS_1.*\bPIE\b", dynamic) is not None,
        "a position-independent executable (ELF type DYN, flagged PIE), so that its place is random")
t.check("INTERP" not in segments, "no program interpreter: it relocates itself")
t.check("(NEEDED)" not in dynamic, "no shared library needed")
t.check(re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) is not None and "GNU_RELRO" in segments,
        "full RELRO: relocations done at start, then made read-only")
stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments)
t.check(stack is not None and stack.group(1) == "RW", f"a stack that cannot execute ({stack and stack.group(1)})")
contents = open(program, "rb").read()
t.check(b"GLIBC_" not in contents and b"GNU C Library" not in contents, "no glibc inside")
size = len(contents)
t.check(size < 64 * 1024, f"under 64 KiB ({size} bytes)")

# musl keeps the guard where glibc does, at fs:0x28. Every function of ours (its
# code comes from nativelib/, by the unstripped build's line table) that takes the
# address of a place on its stack, a buffer or a record handed to a call, must check it.
code = subprocess.run(["objdump", "-d", "-C", "-l", "--no-show-raw-insn", built],
                      capture_output=True, text=True, check=True).stdout
holding = {}
for block in code.split("\n\n"):
    name = re.match(r"[0-9a-f]+ <(?:\(anonymous namespace\)::)?([^(>]+)", block)
    takes = re.search(r"\blea\s+-?(?:0x[0-9a-f]+)?\(%rsp\)|\bmov\s+%rsp,%r", block)
    if name and "nativelib/Lanroster/" in block and takes:
        holding[name.group(1)] = "%fs:0x28" in block
t.check({"printAdapters", "writeAdapterReport"} <= set(holding),
        f"the functions that keep a buffer on the stack are found ({sorted(holding)})")
unguarded = sorted(f for f, guarded in holding.items() if not guarded)
t.check(not unguarded, f"each of them checks the stack guard ({len(holding)} found; unguarded: {unguarded})")

with Namespace("static") as ns, tempfile.TemporaryDirectory() as root:
    ns.ip("link", "add", "st0", "address", "02:00:5e:00:53:21", "type", "veth",
          "peer", "name", "st1", "address", "02:00:5e:00:53:22")
    ns.ip("addr", "add", "2001:db8:21::1/64", "dev", "st0", "nodad")
    for link in ("st0", "st1"):
        ns.ip("link", "set", link, "up")
    for _ in range(50):
        expected = expected_report(ns)
        if sum(a.startswith("fe80") for x in expected for a in x.get("address", [])) == 2:
            break
        time.sleep(0.1)
    shutil.copy(program, os.path.join(root, "lanroster"))
    t.check(os.listdir(root) == ["lanroster"], "the root folder holds the program alone")
    run = ns.run("chroot", root, "/lanroster")
    t.check(run.returncode == 0 and run.stderr == b"",
            f"runs in the empty root: exit {run.returncode}, {run.stderr[:200]!r}")
    try:
        document = json.loads(run.stdout)
    except ValueError:
        document = None
    t.check(document == expected, "the document equals what ip reports for the namespace, zones included")
    if document != expected:
        print("  lanroster:", run.stdout[:500], "\n  ip:", json.dumps(expected)[:500])
    reference = ns.run(glibc_build)
    t.check(reference.returncode == 0 and reference.stdout == run.stdout,
            f"the same bytes as the glibc build of the same sources ({len(run.stdout)} bytes)")

t.finish()
