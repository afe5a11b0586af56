"""What the scripts that write the extension's packages share (write-ane,
write-airpackage, sign-dist): the two archives' bytes from their entries, the
facts of an extension descriptor, and the reading and writing of files.

The native extension package (.ane) is written in the form the runtime's packager,
adt -package -target ane, gives it:

- its entries come in the order ane_entries gives: mimetype, stored, at offset 0;
  META-INF/ANE/extension.xml; the SWC's catalog.xml and library.swf; then every
  platform file as META-INF/ANE/<platform>/<path>, all platforms together, sorted by
  the whole path compared without case;
- each entry but mimetype is raw deflate at level 9 where that makes it smaller, and
  stored where it does not;
- the headers carry the packager's fields: an extended time stamp and a Unix owner
  in every local header, made by Unix, mode 0644, no data descriptor, no folder
  entries, no zip64, no comment, no signature;
- a name is UTF-8; one that is not plain ASCII has the general purpose flag that
  says so (bit 11), which the packager's own packages, all ASCII, never need, so
  that every reader takes the same name back rather than reading it as CP437;
- what the ZIP format cannot hold without zip64, which the packager never writes
  (more than 65,535 entries, an entry or an archive of 4 GiB or more), is refused
  before a byte is written;
- every entry carries one fixed time, ENTRY_TIME, never the time of writing, so that
  the same entries give the same bytes.

The package manager's package (.airpackage) is a plain ZIP archive of package.json,
README.md, CHANGELOG.md, LICENSE.md and ane/<name>.ane, with the same fixed time."""
import io
import json
import os
import re
import stat
import struct
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib

MIMETYPE = b"application/vnd.adobe.air-native-extension-package+zip"
# 1980-01-01 00:00:00 UTC, where the DOS time and date of zip's headers begin: the
# same instant in the DOS fields and in the extended time stamps.
ENTRY_TIME = 315532800
DOS_TIME, DOS_DATE = 0, (0 << 9) | (1 << 5) | 1
VERSION_NEEDED = 20
MADE_BY_UNIX = 0x0317
REGULAR_FILE_0644 = 0o100644 << 16
TEXT_ATTRIBUTE = 1
STORED, DEFLATED = 0, 8
UTF8_NAME = 1 << 11
# The most that the ZIP format's 16- and 32-bit fields hold.
MOST_ENTRIES = 0xFFFF
MOST_BYTES = 0xFFFFFFFF
LOCAL_EXTRA = struct.pack("<HHBII", 0x5455, 9, 3, ENTRY_TIME, ENTRY_TIME) + struct.pack("<HH", 0x7855, 4) + \
    b"\xcb\x00\x00\x00"
CENTRAL_EXTRA = struct.pack("<HHBI", 0x5455, 5, 3, ENTRY_TIME) + struct.pack("<HH", 0x7855, 0)
DESCRIPTOR_ENTRY = "META-INF/ANE/extension.xml"
# The package manager's rules for an ID and a version.
ID_PATTERN = re.compile(r"[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)*")
VERSION_PATTERN = re.compile(r"[0-9]+(\.[0-9]+){0,2}(-(alpha|beta|rc)(\.[0-9]+)?)?")


class Refused(Exception):
    """An input a package cannot be made from; its text says which and why."""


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


def project_version(root):
    """The project's version, as CMakeLists.txt names it."""
    path = os.path.join(root, "CMakeLists.txt")
    try:
        found = re.search(r"project\(nativelib VERSION ([0-9.]+)", open(path).read())
    except OSError as error:
        raise Refused(f"cannot read {path} ({error.strerror})")
    if found is None:
        raise Refused(f"{path} names no project version")
    return found[1]


def write_whole(output, data):
    """OUTPUT with these bytes, or, on any failure, untouched and no other file left:
    the bytes go to a temporary name beside it, renamed to OUTPUT once whole."""
    folder = os.path.dirname(os.path.abspath(output))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(output) + ".", dir=folder)
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise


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


def entries_of(package, path):
    """The entries of a ZIP archive given as bytes, in its order, as (name, bytes)."""
    try:
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            return [(info.filename, archive.read(info)) for info in archive.infolist()]
    except (zipfile.BadZipFile, zlib.error) as error:
        raise Refused(f"{path} cannot be read as a ZIP archive ({error})")


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 8)
    return compressor.compress(data) + compressor.flush()


def zip_limits_refusal(listed):
    """Why the entries cannot make an archive without zip64, or None. Only sizes
    are looked at, so that nothing is compressed for an archive that cannot be."""
    if len(listed) > MOST_ENTRIES:
        return f"{len(listed)} entries are more than the {MOST_ENTRIES:,} a ZIP archive holds without zip64"
    for name, data in listed:
        if len(data) > MOST_BYTES:
            return f"{name} is {len(data):,} bytes, more than the {MOST_BYTES:,} a ZIP entry holds without zip64"
    return None


def ane_bytes(listed):
    """The .ane archive of the entries as ane_entries orders them: every local
    header with its data, the central directory, its end."""
    refusal = zip_limits_refusal(listed)
    if refusal:
        raise Refused(f"{refusal}, which the runtime's packager never writes")
    body, central = bytearray(), bytearray()
    for name, data in listed:
        encoded = name.encode("utf-8")
        flags = 0 if name.isascii() else UTF8_NAME
        packed = deflated(data) if name != "mimetype" else data
        method = DEFLATED if len(packed) < len(data) and name != "mimetype" else STORED
        stored = packed if method == DEFLATED else data
        crc = zlib.crc32(data)
        if len(body) > MOST_BYTES:
            raise Refused(f"{name} would start at byte {len(body):,}, past the {MOST_BYTES:,} a ZIP archive "
                          f"reaches without zip64, which the runtime's packager never writes")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, MADE_BY_UNIX, VERSION_NEEDED, flags, method,
                               DOS_TIME, DOS_DATE, crc, len(stored), len(data), len(encoded), len(CENTRAL_EXTRA), 0,
                               0, TEXT_ATTRIBUTE, REGULAR_FILE_0644, len(body)) + encoded + CENTRAL_EXTRA
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, VERSION_NEEDED, flags, method, DOS_TIME, DOS_DATE, crc,
                            len(stored), len(data), len(encoded), len(LOCAL_EXTRA)) + encoded + LOCAL_EXTRA + stored
    if len(body) > MOST_BYTES or len(central) > MOST_BYTES:
        raise Refused(f"the package would be {len(body) + len(central):,} bytes, past the {MOST_BYTES:,} a ZIP "
                      f"archive reaches without zip64, which the runtime's packager never writes")
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(listed), len(listed), len(central), len(body), 0)
    return bytes(body + central + end)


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
    written = io.BytesIO()
    with zipfile.ZipFile(written, "w") as package:
        for name, data in entries:
            info = zipfile.ZipInfo(name, time.gmtime(ENTRY_TIME)[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = REGULAR_FILE_0644
            info.create_system = 3
            package.writestr(info, data, compresslevel=9)
    return f"{facts['id']}_{facts['version']}.airpackage", written.getvalue()
