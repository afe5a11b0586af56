"""The extension descriptor as make lays it out in dist/extension/: well-formed, the
platforms the runtime's packager expects, each Windows platform's library beside it
and the same file as in dist/, the entry points the libraries export, the extension
ID the API classes pass, and the project's version.
Usage: descriptor_test.py SOURCE_DIR DIST_DIR."""
import filecmp
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks  # noqa: E402

source, dist = (os.path.abspath(path) for path in sys.argv[1:3])
extension = os.path.join(dist, "extension")
t = Checks()

try:
    root = ElementTree.parse(os.path.join(extension, "extension.xml")).getroot()
except (OSError, ElementTree.ParseError) as error:
    t.check(False, f"extension.xml is well-formed XML ({error})")
    t.finish()
namespace = re.match(r"\{(.*)\}extension$", root.tag)
t.check(namespace is not None and namespace.group(1) == "http://ns.adobe.com/air/extension/33.1",
        f"an extension descriptor in a namespace that knows Windows-x86-64 ({root.tag})")
ns = {"x": namespace.group(1)} if namespace else {}

version = re.search(r"project\(nativelib VERSION ([0-9.]+)", open(os.path.join(source, "CMakeLists.txt")).read())
t.check(root.findtext("x:versionNumber", namespaces=ns) == version.group(1),
        f"the version number is the project's ({version.group(1)})")

extension_id = root.findtext("x:id", namespaces=ns)
for implementation in ("windows", "default"):
    path = os.path.join(source, "actionscript", implementation, "org", "nativelib", "tovrane", "Tovrane.as")
    passed = re.search(r'EXTENSION_ID:String = "([^"]+)"', open(path).read())
    t.check(passed is not None and passed.group(1) == extension_id,
            f"the {implementation} API class's extension ID is the descriptor's ({extension_id})")
t.check(re.fullmatch(r"[a-z]+(\.[a-z]+)+", extension_id or "") is not None and
        os.path.join("org", "nativelib", "tovrane") == os.path.join(*extension_id.split(".")),
        "the ID is in reverse-domain form and names the classes' package")

platforms = {p.get("name"): p for p in root.findall("x:platforms/x:platform", ns)}
t.check(sorted(platforms) == ["Windows-x86", "Windows-x86-64", "default"],
        f"the platforms Windows-x86, Windows-x86-64 and default ({sorted(platforms)})")
t.check(platforms.get("default") is not None and
        platforms["default"].find("x:applicationDeployment/x:nativeLibrary", ns) is None,
        "the default platform has no native library")

objdump = {"Windows-x86": ("i686-w64-mingw32-objdump", "windows-x86"),
           "Windows-x86-64": ("x86_64-w64-mingw32-objdump", "windows-x86-64")}
for name, (tool, folder) in objdump.items():
    deployment = platforms[name].find("x:applicationDeployment", ns) if name in platforms else None
    if deployment is None:
        t.check(False, f"{name}: an applicationDeployment")
        continue
    library = deployment.findtext("x:nativeLibrary", namespaces=ns)
    shipped = os.path.join(dist, folder, "Tovrane.dll")
    beside = os.path.join(extension, "platforms", name, library or "")
    t.check(library == os.path.basename(shipped) and os.path.isfile(beside) and
            filecmp.cmp(beside, shipped, shallow=False),
            f"{name}: the native library {library} lies in platforms/{name}/, the same file as {folder}/Tovrane.dll")
    dump = subprocess.run([tool, "-p", shipped], capture_output=True, text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table")[-1].split("\n\n")[0]
    exported = set(re.findall(r"\[\s*\d+\] (\S+)", table))
    for entry in ("initializer", "finalizer"):
        named = deployment.findtext(f"x:{entry}", namespaces=ns)
        t.check(named in exported, f"{name}: the {entry} {named} is exported by the library ({sorted(exported)})")

t.finish()
