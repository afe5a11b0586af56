"""The extension descriptor as the package carries it, read from its unpacked form
in dist/extensions/Tovrane.ane/: well-formed, the platforms the runtime's packager
expects, each Windows platform's library in its platform's folder and the same file
as in dist/, the entry points the libraries export, the extension
ID the API classes pass, and the project's version.
Usage: descriptor_test.py SOURCE_DIR DIST_DIR."""
import filecmp
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from checks import Checks
from shipping import project_version

source, dist = (os.path.abspath(path) for path in sys.argv[1:3])
extension = os.path.join(dist, "extensions", "Tovrane.ane", "META-INF", "ANE")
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

version = project_version(source)
t.check(root.findtext("x:versionNumber", namespaces=ns) == version, f"the version number is the project's ({version})")

# The change log's newest entry is the version the descriptor carries.
logged = re.search(r"^## \[?([0-9]+\.[0-9]+\.[0-9]+)", open(os.path.join(source, "CHANGELOG.md")).read(), re.M)
t.check(logged is not None and logged.group(1) == version,
        f"CHANGELOG.md's latest version is the descriptor's ({logged and logged.group(1)})")

extension_id = root.findtext("x:id", namespaces=ns)

# The example application's descriptor: a namespace no older than the extension's,
# the extension named, and only the profile that allows extensions on the desktop.
example = ElementTree.parse(os.path.join(source, "examples", "tovrane-example", "TovraneExample-app.xml")).getroot()
application = re.match(r"\{http://ns\.adobe\.com/air/application/([0-9.]+)\}application$", example.tag)
extension_version = tuple(int(n) for n in namespace.group(1).rsplit("/", 1)[1].split(".")) if namespace else ()
t.check(application is not None and tuple(int(n) for n in application.group(1).split(".")) >= extension_version,
        f"the example's application namespace is no older than the extension's ({example.tag})")
app_ns = {"a": example.tag[1:].split("}")[0]}
t.check([e.text for e in example.findall("a:extensions/a:extensionID", app_ns)] == [extension_id],
        "the example's descriptor names the extension")
profiles = (example.findtext("a:supportedProfiles", namespaces=app_ns) or "").split()
t.check(profiles == ["extendedDesktop"],
        f"the example's descriptor lists the extendedDesktop profile only, the one an application with extensions "
        f"runs in ({profiles})")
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
    beside = os.path.join(extension, name, library or "")
    t.check(library == os.path.basename(shipped) and os.path.isfile(beside) and
            filecmp.cmp(beside, shipped, shallow=False),
            f"{name}: the native library {library} lies in META-INF/ANE/{name}/, the same file as {folder}/Tovrane.dll")
    dump = subprocess.run([tool, "-p", shipped], capture_output=True, text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table")[-1].split("\n\n")[0]
    exported = set(re.findall(r"\[\s*\d+\] (\S+)", table))
    for entry in ("initializer", "finalizer"):
        named = deployment.findtext(f"x:{entry}", namespaces=ns)
        t.check(named in exported, f"{name}: the {entry} {named} is exported by the library ({sorted(exported)})")

t.finish()
