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
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import linked_components
import shipping
from checks import Checks
from shipping import SUMS, covered_by_bill, installed, made_by, native_entries, project_version, read_record, read_sums

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])

t = Checks()
check = t.check
version = project_version(root)
name = made_by(version, "bill of materials").path
record_name = made_by(version, "build record").path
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

listed = list(read_sums(os.path.join(dist, SUMS)))
check(name in listed, f"{SUMS} lists the bill of materials")
components = {c["bom-ref"]: c for c in bom["components"]}
files = {c["name"]: c for c in bom["components"] if c["bom-ref"].startswith("file:")}
covered = covered_by_bill(version)
check(sorted(files) == sorted(covered) and set(covered) < set(listed),
      f"its files are those of {SUMS} but itself and the build record ({sorted(files)})")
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
        installed_version, arch = installed(package)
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
extension_package = made_by(version, "extension package").path
managers_package = made_by(version, "package manager's package").path
check(dependencies.get(f"file:{managers_package}") == {f"file:{extension_package}"} and
      dependencies.get(f"file:{extension_package}") == {f"file:{path}" for path in native_entries(version).values()},
      "the packages depend on the files packed into them")

record = read_record(os.path.join(dist, record_name))
tools = bom["metadata"]["tools"]["components"]
check({(c["name"], c["version"]) for c in tools} == {(n, v) for n, v, _ in record} and
      all(c.get("purl") for c in tools), f"its tools are the {len(record)} packages of {record_name}, each with "
                                         f"its purl")
# Each Debian purl names what dpkg has installed; an interpreter from elsewhere is
# named for what it is. The build ran with this test's Python and Node.js.
untrue = [c["purl"] for c in tools if c["purl"].startswith("pkg:deb/") and
          installed(c["name"]) != (c["version"], re.search(r"arch=([^&]+)", c["purl"])[1])]
check(not untrue, f"every Debian purl among its tools names an installed package at its installed version and "
                  f"architecture ({untrue})")
node_version = subprocess.run(["node", "-p", "process.versions.node"], capture_output=True, text=True).stdout.strip()
for program, path, version in (("python", sys.executable, platform.python_version()),
                               ("node", shutil.which("node"), node_version)):
    package = shipping.owners([path])[path]
    named = [c["purl"] for c in tools if c["name"] == (package or program)]
    wanted = "pkg:deb/" if package else f"pkg:generic/{program}@{version}"
    check(len(named) == 1 and named[0].startswith(wanted),
          f"the {program} that ran the build is named as what it is: {package or 'no Debian package'} ({named})")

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
    remembered = os.path.join(work, "remembered")
    os.makedirs(remembered)
    with open(os.path.join(remembered, "dpkg-query"), "w") as fake:
        # A package dpkg remembers, its configuration files left, but that is not installed.
        fake.write('#!/bin/sh\n[ "$1" = -S ] && exec /usr/bin/dpkg-query "$@"\necho "config-files 1.0 amd64"\n')
    os.chmod(os.path.join(remembered, "dpkg-query"), 0o755)
    notices_text = open(os.path.join(root, "THIRD-PARTY-NOTICES.txt")).read()

    package = made_by(version, "extension package").path

    def blank_line(copy):
        with open(os.path.join(copy, record_name), "a") as record:
            record.write("\n")

    def not_a_zip(copy):
        open(os.path.join(copy, package), "wb").write(b"not a ZIP archive")
    REFUSED = [
        ("a copyright file that does not name the license", notices_text.replace(
            "Debian packages: musl-dev\nLicense: MIT", "Debian packages: musl-dev\nLicense: ZPL-2.1"), {}, None,
         "/usr/share/doc/musl-dev/copyright does not name ZPL-2.1, which THIRD-PARTY-NOTICES.txt gives musl-dev"),
        ("a version that cannot be read", notices_text,
         {"PATH": no_version + os.pathsep + os.environ["PATH"]}, None,
         "cannot read the installed version of the Debian package"),
        ("a package that dpkg knows but that is not installed", notices_text,
         {"PATH": remembered + os.pathsep + os.environ["PATH"]}, None, "its state is config-files"),
        ("a blank line in the build record", notices_text, {}, blank_line,
         f"{record_name} line {len(record) + 1} is not a package, its version and where it comes from"),
        ("a package that is not a ZIP archive", notices_text, {}, not_a_zip,
         f"{package} cannot be read as a ZIP archive"),
    ]
    output = os.path.join(work, "out", name)
    os.makedirs(os.path.dirname(output))
    for what, text, environment, change, message in REFUSED:
        open(os.path.join(work, "THIRD-PARTY-NOTICES.txt"), "w").write(text)
        copy = os.path.join(work, "dist")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(dist, copy, ignore=lambda folder, names: ["signed", "release"] if folder == dist else [])
        if change:
            change(copy)
        refused = subprocess.run([os.path.join(root, "scripts", "write-bom"), "--root", work, "--dist", copy,
                                  "--output", output] + covered,
                                 capture_output=True, text=True, env=dict(os.environ, **environment))
        check(refused.returncode == 1 and message in refused.stderr and
              refused.stderr.strip().endswith("nothing written") and os.listdir(os.path.dirname(output)) == [],
              f"write-bom refuses {what}, naming it, and writes nothing ({refused.stderr.strip()[-300:]})")

t.finish()
