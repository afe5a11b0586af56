"""dist/org.nativelib.tovrane_<version>.airpackage against the package manager's
rules for a file that `apm install` takes: its name, its entries and nothing it
would leave out or refuse, package.json's fields against the extension descriptor
inside the package, the MIT license in package.json and LICENSE.md, the package's
README and change log, and ane/Tovrane.ane the
same bytes as dist/Tovrane.ane. Each rule is also shown to fail on a broken copy.

usage: airpackage_test.py ROOT DIST"""
import io
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

from checks import Checks
from shipping import project_version, read_sums

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])
version = project_version(root)
ane = open(os.path.join(dist, "Tovrane.ane"), "rb").read()
changelog = open(os.path.join(root, "CHANGELOG.md"), "rb").read()
license_text = open(os.path.join(root, "LICENSE"), "rb").read()
t = Checks()

ID_PATTERN = re.compile(r"[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)*")
VERSION_PATTERN = re.compile(r"[0-9]+(\.[0-9]+)?(\.[0-9]+)?(-(alpha|beta|rc)(\.[0-9]+)?)?")
ENTRIES = ["package.json", "README.md", "CHANGELOG.md", "LICENSE.md", "ane/Tovrane.ane"]


def faults(name, data):
    """Each rule that the file breaks, as a short text."""
    found = []
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        entries = {info.filename: archive.read(info) for info in archive.infolist()}
    except zipfile.BadZipFile as error:
        return [f"not a ZIP file ({error})"]
    if list(entries) != ENTRIES:
        found.append(f"entries {list(entries)}, want {ENTRIES}")
    if not entries.get("README.md", b"").strip():
        found.append("no README.md, which the package manager's build refuses")
    anes = [n for n in entries if n.startswith("ane/") and n.endswith(".ane") and n.count("/") == 1]
    if not anes:
        found.append("no .ane in ane/")
    if entries.get("ane/Tovrane.ane") != ane:
        found.append("ane/Tovrane.ane is not dist/Tovrane.ane")
    if entries.get("CHANGELOG.md") != changelog:
        found.append("CHANGELOG.md is not the project's")
    if entries.get("LICENSE.md") != license_text:
        found.append("LICENSE.md is not the project's LICENSE")
    try:
        document = json.loads(entries.get("package.json", b""))
        descriptor = ElementTree.fromstring(zipfile.ZipFile(io.BytesIO(entries[anes[0]])).read(
            "META-INF/ANE/extension.xml"))
    except (ValueError, KeyError, IndexError, zipfile.BadZipFile, ElementTree.ParseError) as error:
        return found + [f"package.json or the descriptor unreadable ({error!r})"]
    described = {child.tag.split("}")[-1]: (child.text or "").strip() for child in descriptor}
    package_id, package_version = document.get("id", ""), document.get("version", "")
    if not (ID_PATTERN.fullmatch(package_id) and len(package_id) > 5):
        found.append(f"id {package_id!r} breaks the ID pattern")
    if package_id != described.get("id"):
        found.append(f"id {package_id!r} is not the descriptor's {described.get('id')!r}")
    if not VERSION_PATTERN.fullmatch(package_version):
        found.append(f"version {package_version!r} breaks the version pattern")
    if package_version != described.get("versionNumber") or package_version != version:
        found.append(f"version {package_version!r} is not the descriptor's {described.get('versionNumber')!r} "
                     f"and the project's {version!r}")
    if name != f"{package_id}_{package_version}.airpackage":
        found.append(f"the file's name {name} is not <id>_<version>.airpackage")
    want = {"id": package_id, "name": described.get("name"), "description": described.get("description"),
            "type": "ane", "version": package_version, "platforms": ["windows"], "dependencies": [],
            "parameters": [], "license": {"type": "MIT", "url": "https://spdx.org/licenses/MIT.html", "public": True}}
    if document != want:
        found.append(f"package.json {document}, want {want}")
    readme = entries.get("README.md", b"").decode("utf-8", "replace")
    links = re.findall(r"\]\(([^)]*)\)|https?://\S+", readme)
    if links or f"apm install {name}" not in readme or "apm generate app-descriptor" not in readme or \
            not all(member in readme for member in ("getComputerName", "getModuleFileName", "getSpecialFolder",
                                                    "readRegString")):
        found.append(f"README.md: links {links}, or the install from the file, the descriptor's generation or a "
                     f"member missing")
    return found


name = f"org.nativelib.tovrane_{version}.airpackage"
path = os.path.join(dist, name)
shipped = open(path, "rb").read()
shipped_faults = faults(name, shipped)
t.check(not shipped_faults, f"{name} passes the package manager's rules" +
        "".join(f"\n      {f}" for f in shipped_faults))
t.check(name in read_sums(os.path.join(dist, "SHA256SUMS")), "SHA256SUMS lists it")


def changed(change):
    """A copy of the shipped file with its entries changed: change(entries) edits
    the dictionary of name to bytes in place."""
    archive = zipfile.ZipFile(io.BytesIO(shipped))
    entries = {info.filename: archive.read(info) for info in archive.infolist()}
    change(entries)
    written = io.BytesIO()
    with zipfile.ZipFile(written, "w", zipfile.ZIP_DEFLATED) as copy:
        for entry, data in entries.items():
            copy.writestr(entry, data)
    return written.getvalue()


def json_with(**fields):
    def change(entries):
        document = json.loads(entries["package.json"])
        document.update(fields)
        entries["package.json"] = json.dumps(document).encode()
    return change


def without(*names):
    def change(entries):
        for entry in names:
            del entries[entry]
    return change


BROKEN = [
    ("a wrong id", json_with(id="org.nativelib.other"), name, "is not the descriptor's"),
    ("an id the pattern refuses", json_with(id="org.9lives"), name, "breaks the ID pattern"),
    ("a version that differs from the descriptor's", json_with(version="1.0.1"), name, "is not the descriptor's"),
    ("a version the pattern refuses", json_with(version="1.0.0-final"), name, "breaks the version pattern"),
    ("another type", json_with(type="swc"), name, "package.json"),
    ("a missing README.md", without("README.md"), name, "no README.md"),
    ("a missing LICENSE.md", without("LICENSE.md"), name, "LICENSE.md is not the project's"),
    ("another license", json_with(license={"type": "GPL-3.0", "public": True}), name, "package.json"),
    ("an empty ane/", without("ane/Tovrane.ane"), name, "no .ane in ane/"),
    ("a swc/ folder, which an ane package leaves out",
     lambda entries: entries.update({"swc/Tovrane.swc": b"PK"}), name, "entries"),
    ("a file named for another version", None, f"org.nativelib.tovrane_{version}.1.airpackage", "the file's name"),
]
for what, change, copy_name, expected in BROKEN:
    broken = faults(copy_name, changed(change) if change else shipped)
    t.check(any(expected in fault for fault in broken), f"a broken copy, {what}, fails: {broken}")

t.finish()
