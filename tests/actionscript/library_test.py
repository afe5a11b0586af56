"""The extension's compiled ActionScript libraries as they ship, read with a reader
of our own (abc_reader.py): dist/Tovrane.swc and the default implementation's SWC
beside the build, their catalogs, and the byte code of each
library.swf. The Windows library defines the API class with its public members and
their types, CSIDL with its eight constants, KnownFolder with its 21 identifiers in
registry form and KnownFolderFlag with its four bits (tovrane_wine and
actionscript_api check their values against Windows' headers), and names the runtime's
ExtensionContext without defining it; the default library defines the same public
API, does not name ExtensionContext at all, and names the player's Capabilities
without defining it. Each platform's library.swf is the
one in its SWC, as the package unpacked in dist/extensions/Tovrane.ane/ holds it.
Usage: library_test.py SOURCE_DIR DIST_DIR."""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

from checks import Checks
from abc_reader import Malformed, read_library

source, dist = (os.path.abspath(path) for path in sys.argv[1:3])
extension = os.path.join(dist, "extensions", "Tovrane.ane", "META-INF", "ANE")
swcs = {"Windows": os.path.join(dist, "Tovrane.swc"),
        "default": os.path.join(source, "build", "actionscript", "tovrane-default.swc")}
platforms = {"Windows-x86": "Windows", "Windows-x86-64": "Windows", "default": "default"}
t = Checks()

PACKAGE = "org.nativelib.tovrane"
API = {
    (True, "EXTENSION_ID"): ("const", "String", PACKAGE),
    (True, "isSupported"): ("getter", (), "Boolean"),
    (True, "unsupportedReason"): ("getter", (), "String"),
    (True, "getComputerName"): ("method", (), "String"),
    (True, "getModuleFileName"): ("method", (), "String"),
    (True, "getSpecialFolder"): ("method", ("int",), "String"),
    (True, "readRegString"): ("method", ("String", "String"), "String"),
    (True, "getKnownFolder"): ("method", ("String", "int"), "String"),
    (True, "dispose"): ("method", (), "void"),
}
CSIDL = {(True, name): ("const", "int", value) for name, value in [
    ("PERSONAL", 0x05), ("DESKTOPDIRECTORY", 0x10), ("APPDATA", 0x1A), ("LOCAL_APPDATA", 0x1C),
    ("COMMON_APPDATA", 0x23), ("WINDOWS", 0x24), ("SYSTEM", 0x25), ("PROGRAM_FILES", 0x26)]}
CLASSES = {"Tovrane", "CSIDL", "KnownFolder", "KnownFolderFlag"}
KNOWN_FOLDERS = ["DOWNLOADS", "DOCUMENTS", "DESKTOP", "PICTURES", "MUSIC", "VIDEOS", "ROAMING_APP_DATA",
                 "LOCAL_APP_DATA", "LOCAL_APP_DATA_LOW", "PROGRAM_DATA", "PROGRAM_FILES", "PROGRAM_FILES_X86",
                 "PUBLIC", "PUBLIC_DOWNLOADS", "SAVED_GAMES", "PROFILE", "WINDOWS", "SYSTEM", "FONTS", "STARTUP",
                 "TEMPLATES"]
KNOWN_FOLDER_FLAGS = ["CREATE", "DONT_VERIFY", "NO_ALIAS", "DEFAULT_PATH"]
REGISTRY_FORM = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
CONTEXT = "flash.external::ExtensionContext"
CAPABILITIES = "flash.system::Capabilities"

libraries = {}
for implementation, path in swcs.items():
    try:
        with zipfile.ZipFile(path) as swc:
            names = swc.namelist()
            catalog = ElementTree.fromstring(swc.read("catalog.xml"))
            libraries[implementation] = swc.read("library.swf")
    except (OSError, KeyError, zipfile.BadZipFile, ElementTree.ParseError) as error:
        t.check(False, f"the {implementation} SWC holds a catalog and a library ({path}: {error})")
        continue
    t.check(sorted(names) == ["catalog.xml", "library.swf"], f"the {implementation} SWC holds {names}")
    ns = {"c": "http://www.adobe.com/flash/swccatalog/9"}
    defined = {d.get("id") for d in catalog.iterfind(".//c:def", ns)}
    needed = {d.get("id") for d in catalog.iterfind(".//c:dep", ns)}
    times = {s.get("mod") for s in catalog.iterfind(".//c:script", ns)}
    t.check(defined == {f"{PACKAGE}:{name}" for name in CLASSES},
            f"the {implementation} catalog defines {sorted(CLASSES)} ({sorted(defined)})")
    wanted = implementation == "Windows"
    t.check(("flash.external:ExtensionContext" in needed) == wanted,
            f"the {implementation} catalog {'names' if wanted else 'does not name'} ExtensionContext as a dependency")
    t.check(times == {"0"}, f"the {implementation} catalog carries no file times ({times})")

api = {}
for implementation, swf in libraries.items():
    try:
        version, blocks = read_library(swf)
    except (Malformed, ValueError, IndexError, KeyError) as error:
        t.check(False, f"the {implementation} library.swf reads as a SWF with byte code ({error})")
        continue
    t.check(version == 20, f"the {implementation} library is SWF version 20, Flash Player 11.7 ({version})")
    classes = {name: block for block in blocks for name in block.classes}
    referenced = set().union(*(block.referenced() for block in blocks)) if blocks else set()
    t.check(set(classes) == {f"{PACKAGE}::{name}" for name in CLASSES},
            f"the {implementation} library defines {sorted(CLASSES)} and nothing else ({sorted(classes)})")
    if f"{PACKAGE}::KnownFolder" in classes:
        members = classes[f"{PACKAGE}::KnownFolder"].public_members(f"{PACKAGE}::KnownFolder")
        values = [members.get((True, name), ("", "", ""))[2] for name in KNOWN_FOLDERS]
        t.check(sorted(name for _, name in members) == sorted(KNOWN_FOLDERS) and
                all(m[:2] == ("const", "String") for m in members.values()) and
                all(REGISTRY_FORM.fullmatch(str(value)) for value in values) and len(set(values)) == len(values),
                f"the {implementation} KnownFolder's {len(KNOWN_FOLDERS)} distinct identifiers in registry form "
                f"({members})")
    if f"{PACKAGE}::KnownFolderFlag" in classes:
        members = classes[f"{PACKAGE}::KnownFolderFlag"].public_members(f"{PACKAGE}::KnownFolderFlag")
        t.check(sorted(name for _, name in members) == sorted(KNOWN_FOLDER_FLAGS) and
                all(m[:2] == ("const", "int") for m in members.values()),
                f"the {implementation} KnownFolderFlag's four bits ({members})")
    if f"{PACKAGE}::Tovrane" in classes:
        members = classes[f"{PACKAGE}::Tovrane"].public_members(f"{PACKAGE}::Tovrane")
        api[implementation] = members
        t.check(members == API, f"the {implementation} Tovrane's public members and their types" +
                ("" if members == API else f" ({members})"))
    if f"{PACKAGE}::CSIDL" in classes:
        members = classes[f"{PACKAGE}::CSIDL"].public_members(f"{PACKAGE}::CSIDL")
        t.check(members == CSIDL, f"the {implementation} CSIDL's eight constants" +
                ("" if members == CSIDL else f" ({members})"))
    t.check(CONTEXT not in classes, f"the {implementation} library does not define ExtensionContext")
    wanted = implementation == "Windows"
    t.check((CONTEXT in referenced) == wanted,
            f"the {implementation} library {'names' if wanted else 'does not name'} ExtensionContext")
    if implementation == "default":
        t.check(CAPABILITIES in referenced and CAPABILITIES not in classes,
                "the default library names the player's Capabilities, which tells it Windows, without defining it")
t.check(len(api) == 2 and api["Windows"] == api["default"], "both libraries define the same public API")

for platform, implementation in platforms.items():
    path = os.path.join(extension, platform, "library.swf")
    same = os.path.isfile(path) and implementation in libraries and open(path, "rb").read() == libraries[implementation]
    t.check(same, f"META-INF/ANE/{platform}/library.swf is the {implementation} SWC's")

# The descriptor's namespace is the runtime version it needs; every runtime from
# AIR 3.7 on plays SWF version 20.
descriptor = open(os.path.join(extension, "extension.xml")).read()
runtime = re.search(r'xmlns="http://ns.adobe.com/air/extension/([0-9.]+)"', descriptor)
t.check(runtime is not None and float(runtime.group(1)) >= 3.7,
        f"the descriptor asks for a runtime that plays SWF version 20 ({runtime.group(1) if runtime else None})")

t.finish()
