"""The license and the third-party notices, and that they cannot drift from what
the files hold.

- Every shipped executable's link map agrees with THIRD-PARTY-NOTICES.txt: each
  linked member of a third-party archive belongs to a component the notices name
  for that file, and each component they name is linked (linked_components.py).
- The check fails where it should: Lanroster.exe linked again in a scratch folder,
  from the build's own objects and link command, with one object that calls a
  function of the C++ library, is named with that member; notices that name a
  component nothing links are named too.
- LICENSE and THIRD-PARTY-NOTICES.txt travel with the files: beside them in dist/,
  and beside each Tovrane.dll in Tovrane.ane and in its unpacked form for adl.

usage: notices_test.py ROOT DIST"""
import io
import os
import shlex
import subprocess
import sys
import tempfile
import zipfile

import linked_components
from checks import Checks
from shipping import read_sums

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])

t = Checks()
check = t.check
license_text = open(os.path.join(root, "LICENSE"), "rb").read()
notices_text = open(os.path.join(root, "THIRD-PARTY-NOTICES.txt"), "rb").read()

check(license_text.startswith(b"MIT License\n\nCopyright (c) 2026 The nativelib authors\n"),
      "LICENSE is the MIT License of the nativelib authors")
components, held = linked_components.notices(root)
for name, packages in linked_components.linked(root).items():
    third_party = sorted(p for p in packages if p != linked_components.OURS)
    print(f"  {name}: {held[name]} from {third_party}")
problems = linked_components.drift(root)
check(not problems, "every file's link map agrees with the notices" + "".join(f"\n      {p}" for p in problems))

# Inside the tree's build folder, so that the planted object counts as the
# project's own, as the build's objects do.
with tempfile.TemporaryDirectory(prefix="notices-", dir=os.path.join(root, "build")) as work:
    # A scratch link of the x86-64 Lanroster.exe: the build's command and objects,
    # its outputs moved here, and one object more.
    build = os.path.join(root, "build", "windows-x86-64", "nativelib")
    planted = os.path.join(work, "planted.cpp")
    open(planted, "w").write("#include <chrono>\n"
                             "long long plantedNow() { return std::chrono::system_clock::now()"
                             ".time_since_epoch().count(); }\n")
    compiled = subprocess.run(["x86_64-w64-mingw32-g++-win32", "-std=c++17", "-fno-exceptions", "-c", planted,
                               "-o", os.path.join(work, "planted.o")], capture_output=True, text=True)
    link = open(os.path.join(build, "CMakeFiles", "Lanroster.dir", "link.txt")).read().splitlines()[-1]
    words = []
    for word in shlex.split(link):
        if word.startswith("-Wl,-Map,"):
            word = "-Wl,-Map," + os.path.join(work, "Lanroster.map")
        elif word.startswith("-Wl,--out-implib,"):
            word = "-Wl,--out-implib," + os.path.join(work, "libLanroster.dll.a")
        elif word == "Lanroster.exe":
            word = os.path.join(work, "Lanroster.exe")
        words.append(word)
    linked = subprocess.run(words + [os.path.join(work, "planted.o")], cwd=build, capture_output=True, text=True)
    check(compiled.returncode == 0 and linked.returncode == 0,
          f"Lanroster.exe links again with a call into the C++ library ({compiled.stderr[-300:]}"
          f"{linked.stderr[-300:]})")
    maps = dict(linked_components.LINK_MAPS, **{"windows-x86-64/Lanroster.exe": os.path.join(work, "Lanroster.map")})
    planted_problems = linked_components.drift(root, maps=maps)
    named = [p for p in planted_problems if p.startswith("windows-x86-64/Lanroster.exe: libstdc++.a(")]
    check(named and all("g++-mingw-w64-x86-64-win32, which THIRD-PARTY-NOTICES.txt does not name" in p
                        for p in named),
          f"the drift check names each member the planted call brought in, and its file ({named[:3]})")
    print("  " + "\n  ".join(planted_problems[:3]))

    # Notices that name a component nothing links.
    extra = os.path.join(work, "notices.txt")
    open(extra, "wb").write(notices_text + b"\nComponent: zlib\nDebian packages: zlib1g-dev\nLicense: Zlib\n")
    unlinked = linked_components.drift(root, notices_path=extra)
    check(unlinked == ["THIRD-PARTY-NOTICES.txt names the component zlib, which nothing links"],
          f"the drift check names a component that nothing links ({unlinked})")

# The license and the notices beside the files.
for name, text in (("LICENSE", license_text), ("THIRD-PARTY-NOTICES.txt", notices_text)):
    check(open(os.path.join(dist, name), "rb").read() == text, f"dist/{name} is the tree's")
    check(name in read_sums(os.path.join(dist, "SHA256SUMS")), f"SHA256SUMS lists {name}")
with zipfile.ZipFile(io.BytesIO(open(os.path.join(dist, "Tovrane.ane"), "rb").read())) as package:
    entries = {info.filename: package.read(info) for info in package.infolist()}
for platform in ("Windows-x86", "Windows-x86-64"):
    for name, text in (("LICENSE", license_text), ("THIRD-PARTY-NOTICES.txt", notices_text)):
        inside = entries.get(f"META-INF/ANE/{platform}/{name}")
        unpacked = os.path.join(dist, "extensions", "Tovrane.ane", "META-INF", "ANE", platform, name)
        check(inside == text and open(unpacked, "rb").read() == text,
              f"{platform}/{name} beside Tovrane.dll in Tovrane.ane and in extensions/Tovrane.ane/")

t.finish()
