"""The bill of materials, dist/nativelib-<version>.cdx.json.

- CycloneDX's own validator finds it valid against the 1.6 schema.
- Its files are those of dist/SHA256SUMS but itself, each hash that of the file,
  and the hash of every file it lists inside an archive that of the entry.
- Its third-party components are the Debian packages that the link maps find in
  the executables, at their installed versions, with their purls and the licenses
  of THIRD-PARTY-NOTICES.txt; each executable depends on exactly those linked into
  it, and each archive on the shipped files packed into it.
- Its tools are the packages of build-packages.txt, and the project is the main
  component, under the MIT License.
- write-bom refuses, naming it and writing nothing, a copyright file that does not
  name the license the notices give, and a package whose version cannot be read.

usage: bom_test.py ROOT DIST"""
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from checks import Checks
from source_tree import project_version

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])
sys.path.insert(0, os.path.join(root, "scripts"))
import linked_components  # noqa: E402  (the build's own module, from the tree under test)

t = Checks()
check = t.check
version = project_version(root)
name = f"nativelib-{version}.cdx.json"
path = os.path.join(dist, name)
writer = os.path.join(root, "scripts", "bom", "write-bom.mjs")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


validated = subprocess.run(["node", writer, "validate", path], capture_output=True, text=True)
check(validated.returncode == 0, f"CycloneDX's validator finds {name} valid against the 1.6 schema "
                                 f"({validated.stderr[-500:]})")
bom = json.load(open(path))
check(bom.get("specVersion") == "1.6" and re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", bom.get("serialNumber", "")),
      f"CycloneDX 1.6 with a serial number ({bom.get('specVersion')}, {bom.get('serialNumber')})")
main = bom["metadata"]["component"]
check((main["name"], main["version"], main["licenses"]) == ("nativelib", version, [{"expression": "MIT"}]),
      f"the project is the main component, version {version}, MIT ({main})")

listed = [line.split()[1] for line in open(os.path.join(dist, "SHA256SUMS")) if line.strip()]
check(name in listed, "SHA256SUMS lists the bill of materials")
components = {c["bom-ref"]: c for c in bom["components"]}
files = {c["name"]: c for c in bom["components"] if c["bom-ref"].startswith("file:")}
check(sorted(files) == sorted(n for n in listed if n != name),
      f"its files are those of SHA256SUMS but itself ({sorted(files)})")
wrong = []
inside = 0
for file_name, component in files.items():
    data = open(os.path.join(dist, file_name), "rb").read()
    if component["hashes"] != [{"alg": "SHA-256", "content": sha256(data)}]:
        wrong.append(file_name)
    if component.get("components"):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            entries = {info.filename: sha256(archive.read(info)) for info in archive.infolist()}
        listed_entries = {c["name"]: c["hashes"][0]["content"] for c in component["components"]}
        inside += len(listed_entries)
        if listed_entries != entries:
            wrong.append(f"{file_name}'s entries")
check(not wrong and inside > 0, f"every hash is its file's, and every entry's in the archives ({inside} entries; "
                                f"wrong: {wrong})")

# The third-party code, against the link maps, the installed packages and the notices.
notices, _ = linked_components.notices(root)
license_of = {package: facts["license"] for facts in notices.values() for package in facts["packages"]}
dependencies = {d["ref"]: set(d.get("dependsOn", [])) for d in bom["dependencies"]}
faults = []
for file_name, packages in linked_components.linked(root).items():
    expected = set()
    for package in packages:
        if package == linked_components.OURS:
            continue
        installed_version, arch = subprocess.run(["dpkg-query", "-W", "-f=${Version} ${Architecture}", package],
                                                 capture_output=True, text=True).stdout.split()
        ref = f"deb:{package}@{installed_version}"
        expected.add(ref)
        found = components.get(ref, {})
        want = {"name": package, "version": installed_version, "licenses": [{"expression": license_of.get(package)}]}
        if {k: found.get(k) for k in want} != want or not found.get("purl", "").startswith(
                f"pkg:deb/debian/{package}@") or f"arch={arch}" not in found.get("purl", ""):
            faults.append(f"{package}: {found}")
    if dependencies.get(f"file:{file_name}") != expected:
        faults.append(f"{file_name} depends on {dependencies.get(f'file:{file_name}')}, not {expected}")
check(not faults, "each executable depends on exactly the Debian packages its link map finds, each at its installed "
                  "version, with its purl and the notices' license" + "".join(f"\n      {f}" for f in faults))
check(dependencies.get(f"file:org.nativelib.tovrane_{version}.airpackage") == {"file:Tovrane.ane"} and
      dependencies.get("file:Tovrane.ane") == {"file:windows-x86/Tovrane.dll", "file:windows-x86-64/Tovrane.dll"},
      "the packages depend on the files packed into them")

record = [line.split() for line in open(os.path.join(dist, "build-packages.txt")) if line.strip()]
tools = {(c["name"], c["version"]) for c in bom["metadata"]["tools"]["components"]}
check(tools == {(n, v) for n, v, _ in record} and all(c.get("purl") for c in bom["metadata"]["tools"]["components"]),
      f"its tools are the {len(record)} packages of build-packages.txt, each with its purl")

# What the writer refuses, in a scratch tree that has the build's link maps and
# notices changed as each case asks.
with tempfile.TemporaryDirectory(prefix="nativelib-bom-") as work:
    for map_path in linked_components.LINK_MAPS.values():
        os.makedirs(os.path.dirname(os.path.join(work, map_path)), exist_ok=True)
        shutil.copy(os.path.join(root, map_path), os.path.join(work, map_path))
    shutil.copy(os.path.join(root, "CMakeLists.txt"), work)
    no_version = os.path.join(work, "bin")
    os.makedirs(no_version)
    with open(os.path.join(no_version, "dpkg-query"), "w") as fake:
        # Answers where a file comes from, and for no package its version.
        fake.write('#!/bin/sh\n[ "$1" = -S ] && exec /usr/bin/dpkg-query "$@"\nexit 1\n')
    os.chmod(os.path.join(no_version, "dpkg-query"), 0o755)
    notices_text = open(os.path.join(root, "THIRD-PARTY-NOTICES.txt")).read()
    REFUSED = [
        ("a copyright file that does not name the license", notices_text.replace(
            "Debian packages: musl-dev\nLicense: MIT", "Debian packages: musl-dev\nLicense: ZPL-2.1"), {},
         "/usr/share/doc/musl-dev/copyright does not name ZPL-2.1, which THIRD-PARTY-NOTICES.txt gives musl-dev"),
        ("a version that cannot be read", notices_text,
         {"PATH": no_version + os.pathsep + os.environ["PATH"]},
         "cannot read the installed version of the Debian package"),
    ]
    output = os.path.join(work, "out", name)
    os.makedirs(os.path.dirname(output))
    for what, text, environment, message in REFUSED:
        open(os.path.join(work, "THIRD-PARTY-NOTICES.txt"), "w").write(text)
        refused = subprocess.run([os.path.join(root, "scripts", "write-bom"), "--root", work, "--dist", dist,
                                  "--output", output] + [n for n in listed if n != name],
                                 capture_output=True, text=True, env=dict(os.environ, **environment))
        check(refused.returncode == 1 and message in refused.stderr and
              refused.stderr.strip().endswith("nothing written") and os.listdir(os.path.dirname(output)) == [],
              f"write-bom refuses {what}, naming it, and writes nothing ({refused.stderr.strip()[-300:]})")

t.finish()
