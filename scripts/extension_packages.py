"""The extension's two packages, from their inputs: the native extension package
(.ane) and the package manager's package (.airpackage). write-ane,
write-airpackage, make-dist and sign-dist make them through these functions; the
bytes come from shipping.py's two ZIP forms.

The .ane holds, in the order ane_entries gives: mimetype, stored, at offset 0;
META-INF/ANE/extension.xml; the SWC's catalog.xml and library.swf; then every
platform file as META-INF/ANE/<platform>/<path>, all platforms together, sorted by
the whole path compared without case, in the runtime's packager's form
(shipping.packager_zip).

The .airpackage is a plain ZIP archive of package.json, README.md, CHANGELOG.md,
LICENSE.md and ane/<name>.ane, with the same fixed time."""
import json
import os
import re
import stat
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib

from shipping import ENTRY_TIME, MIMETYPE, Refused, entries_of, packager_zip, plain_zip

DESCRIPTOR_ENTRY = "META-INF/ANE/extension.xml"
# The package manager's rules for an ID and a version.
ID_PATTERN = re.compile(r"[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)*")
VERSION_PATTERN = re.compile(r"[0-9]+(\.[0-9]+){0,2}(-(alpha|beta|rc)(\.[0-9]+)?)?")


def read_regular(path, what):
    """The bytes of a regular file that is not hidden, read without following a link."""
    try:
        status = os.lstat(path)
    except OSError:
        raise Refused(f"{what} {path} does not exist")
    if stat.S_ISLNK(status.st_mode):
        raise Refused(f"{what} {path} is a symbolic link: only regular files go into the package")
    if stat.S_ISDIR(status.st_mode):
        raise Refused(f"{what} {path} is a folder, not a file")
    if not stat.S_ISREG(status.st_mode):
        raise Refused(f"{what} {path} is not a regular file")
    if os.path.basename(path).startswith("."):
        raise Refused(f"{what} {path} is a hidden file")
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        raise Refused(f"{what} {path} cannot be read ({error.strerror})")


def descriptor_facts(data, path):
    """The descriptor's id, name, description and version, and for each platform it
    names, its native library or None."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        raise Refused(f"the descriptor {path} is not well-formed XML ({error})")
    namespace = root.tag[:root.tag.index("}") + 1] if root.tag.startswith("{") else ""
    if root.tag != namespace + "extension":
        raise Refused(f"the descriptor {path} is not an extension descriptor (its root is {root.tag})")
    facts = {field: " ".join((root.findtext(namespace + element) or "").split())
             for field, element in (("id", "id"), ("name", "name"), ("description", "description"),
                                    ("version", "versionNumber"))}
    facts["platforms"] = {}
    for platform in root.iterfind(f"{namespace}platforms/{namespace}platform"):
        library = platform.findtext(f"{namespace}applicationDeployment/{namespace}nativeLibrary")
        facts["platforms"][platform.get("name")] = library.strip() if library else None
    return facts


def ane_entries(descriptor, catalog, library, platform_files):
    """The package's entries in their order, as (name, bytes): platform_files maps
    each file's path below META-INF/ANE/ (<platform>/<path>) to its bytes."""
    platform_entries = sorted((("META-INF/ANE/" + path, data) for path, data in platform_files.items()),
                              key=lambda entry: (entry[0].lower(), entry[0]))
    return [("mimetype", MIMETYPE), (DESCRIPTOR_ENTRY, descriptor), ("catalog.xml", catalog),
            ("library.swf", library)] + platform_entries


def platform_files(platform, folder):
    """Each file below a platform's folder as (its path with / separators, its bytes)."""
    try:
        status = os.lstat(folder)
    except OSError:
        raise Refused(f"platform {platform}: its folder {folder} does not exist")
    if not stat.S_ISDIR(status.st_mode):
        raise Refused(f"platform {platform}: {folder} is not a folder")
    found = []

    def unlisted(error):
        # A folder that cannot be listed would be left out of the package unnoticed.
        raise Refused(f"platform {platform}: the folder {error.filename} cannot be listed ({error.strerror})")

    for parent, subfolders, names in os.walk(folder, onerror=unlisted):
        for name in subfolders:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                raise Refused(f"platform {platform}: {path} is a symbolic link: only regular files go into the package")
            if name.startswith("."):
                raise Refused(f"platform {platform}: {path} is a hidden folder")
        for name in names:
            path = os.path.join(parent, name)
            found.append((os.path.relpath(path, folder).replace(os.sep, "/"),
                          read_regular(path, f"platform {platform}: the file")))
    return found


def swc_library(path):
    """The SWC's catalog.xml and library.swf."""
    data = read_regular(path, "the SWC")
    try:
        with zipfile.ZipFile(path) as swc:
            names = swc.namelist()
            missing = [name for name in ("catalog.xml", "library.swf") if name not in names]
            if missing:
                raise Refused(f"the SWC {path} holds no {' and no '.join(missing)}")
            return swc.read("catalog.xml"), swc.read("library.swf")
    except (zipfile.BadZipFile, zlib.error, OSError) as error:
        raise Refused(f"the SWC {path} cannot be read as a ZIP archive ({error}; {len(data)} bytes)")


def ane(extension_id, version, descriptor_path, swc_path, platforms):
    """The .ane's bytes from the inputs adt -package -target ane takes: the
    descriptor, which must carry this ID and version, the SWC, and for each platform
    the descriptor names, (name, folder) in platforms, its folder."""
    descriptor = read_regular(descriptor_path, "the descriptor")
    facts = descriptor_facts(descriptor, descriptor_path)
    if facts["id"] != extension_id:
        raise Refused(f"the descriptor's extension ID is {facts['id']!r}, not {extension_id!r}")
    if facts["version"] != version:
        raise Refused(f"the descriptor's version is {facts['version']!r}, not {version!r}")
    catalog, library = swc_library(swc_path)

    named = facts["platforms"]
    given = {}
    for platform, folder in platforms:
        if platform in given:
            raise Refused(f"platform {platform} is given twice")
        given[platform] = folder
    for platform in given:
        if platform not in named:
            raise Refused(f"the descriptor names no platform {platform}")
    files = {}
    for platform in named:
        if platform not in given:
            raise Refused(f"the descriptor names platform {platform}, and no folder is given for it")
        found = dict(platform_files(platform, given[platform]))
        if "library.swf" not in found:
            raise Refused(f"platform {platform}: no library.swf in {given[platform]}")
        if named[platform] is not None and named[platform] not in found:
            raise Refused(f"platform {platform}: no {named[platform]} in {given[platform]}, "
                          f"the native library that the descriptor names")
        files.update({f"{platform}/{path}": data for path, data in found.items()})
    return packager_zip(ane_entries(descriptor, catalog, library, files))


# The project's license, as package.json names it for the package manager.
LICENSE_MEMBER = {"type": "MIT", "url": "https://spdx.org/licenses/MIT.html", "public": True}


def airpackage(ane, ane_name, readme, changelog, license_text):
    """The package manager's file name and bytes for an .ane: package.json from the
    descriptor inside it (type "ane", platform windows, no dependencies and no
    parameters, the MIT license), the notes, the change log, the license and the
    .ane itself."""
    descriptor = dict(entries_of(ane, ane_name)).get(DESCRIPTOR_ENTRY)
    if descriptor is None:
        raise Refused(f"{ane_name} holds no extension descriptor")
    facts = descriptor_facts(descriptor, f"in {ane_name}")
    if len(facts["id"]) <= 5 or not ID_PATTERN.fullmatch(facts["id"]):
        raise Refused(f"the extension ID {facts['id']!r} is not one the package manager takes: dot-separated "
                      f"words of letters, digits and _, each starting with a letter, longer than 5 characters")
    if not VERSION_PATTERN.fullmatch(facts["version"]):
        raise Refused(f"the version {facts['version']!r} is not one the package manager takes: "
                      f"MAJOR[.MINOR][.PATCH][-(alpha|beta|rc)[.N]]")
    for field in ("name", "description"):
        if not facts[field]:
            raise Refused(f"the extension descriptor gives no {field}")
    document = {"id": facts["id"], "name": facts["name"], "description": facts["description"], "type": "ane",
                "version": facts["version"], "platforms": ["windows"], "dependencies": [], "parameters": [],
                "license": LICENSE_MEMBER}
    entries = [("package.json", (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")),
               ("README.md", readme), ("CHANGELOG.md", changelog), ("LICENSE.md", license_text),
               ("ane/" + ane_name, ane)]
    return f"{facts['id']}_{facts['version']}.airpackage", plain_zip([(name, data, 0o100644) for name, data in entries],
                                                                     ENTRY_TIME)
