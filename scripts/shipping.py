"""What nativelib ships, and the one way each of its facts is read and written.

The table, SHIPPED, names every file that make lays out in dist/ and that a release
carries, once, with all that the packaging commands need of it; beside it, the
folders and records around those files and the extension package's platforms.
The rest is the library the commands share: the project's version; the records one
command writes and another reads (SHA256SUMS, the build record, the commit dist/
was built from), each with its one writer and its one reader; writing a file or a
folder whole; the reproducible ZIP and tar writers; what dpkg and git say; and the
scaffold of every command (command()). make-dist, write-ane, write-airpackage,
write-bom, sign-dist, make-release and build-actionscript are thin commands over
it, and the tests read the table through it.

    shipping.py presets           the build presets whose files ship, one a line
    shipping.py program ARCHIVE   the program that the archive carries, its path in
                                  dist/ (make runs the Linux one once)"""
import argparse
import collections
import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib

# The tree's root, for every command and test that works on the tree.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Refused(Exception):
    """An input that cannot be used, or a step that cannot be taken; its text says
    which and why. outcome, when given, says what was left where the command's own
    word (nothing written, the folder as it was) would not be true."""

    def __init__(self, text, outcome=None):
        super().__init__(text)
        self.outcome = outcome


# One shipped file, a row of the table:
#   path         its place in dist/ and in the archives' folders ({version}: the
#                project's version)
#   made_from    what it is made from: files of the tree or of its build, relative
#                to the tree (a copy's one source; a maker's inputs besides other rows:
#                the extension package's descriptor and SWCs, the package manager's
#                package's notes and change log, the npm lock files of the build record)
#   made_by      None for a file copied from made_from, else the maker that writes it
#                (MAKERS)
#   kind         program, library, package, document or record (KINDS)
#   stripped     whether its symbols are stripped as it is copied
#   signing      None, AUTHENTICODE (signed by make sign, described as description)
#                or REMADE (made again around the signed files)
#   description  the name the signature gives it, for AUTHENTICODE
#   archives     the release archives that carry it, each with its name there
#   link_map     the linker's map of what went into it, relative to the tree
Shipped = collections.namedtuple("Shipped", "path made_from made_by kind stripped signing description archives "
                                            "link_map")
# Programs are 0755 wherever they go, everything else 0644. Packages are ZIP
# archives, whose entries the bill of materials lists too; records are what make
# writes of the build itself.
KINDS = {"program": "application", "library": "library", "package": "library", "document": "file",
         "record": "file"}
AUTHENTICODE, REMADE = "authenticode", "remade"
MAKERS = ("extension package", "package manager's package", "build record", "bill of materials")

# Files of the tree and of the build that more than one row, or a command, takes.
LICENSE_FILE = "LICENSE"
NOTICES_FILE = "THIRD-PARTY-NOTICES.txt"
CHANGE_LOG = "CHANGELOG.md"
ACTIONSCRIPT_LIBRARY = "build/actionscript/Tovrane.swc"
DEFAULT_LIBRARY = "build/actionscript/tovrane-default.swc"
EXTENSION_ID = "org.nativelib.tovrane"


def _row(path, made_from, kind, archives, made_by=None, stripped=False, signing=None, description=None,
         link_map=None):
    return Shipped(path, tuple(made_from), made_by, kind, stripped, signing, description, archives, link_map)


def _build(preset, name):
    return f"build/{preset}/nativelib/{name}"


SHIPPED = [
    _row("linux-x86-64/lanroster", [_build("linux-x86-64", "lanroster")], "program", {"linux": "lanroster"},
         stripped=True, link_map=_build("linux-x86-64", "lanroster.map")),
] + [
    row for preset in ("windows-x86", "windows-x86-64") for row in (
        _row(f"{preset}/Tovrane.dll", [_build(preset, "Tovrane.dll")], "library",
             {"windows": f"{preset}/Tovrane.dll"}, signing=AUTHENTICODE, description="Tovrane native extension",
             link_map=_build(preset, "Tovrane.map")),
        _row(f"{preset}/Lanroster.exe", [_build(preset, "Lanroster.exe")], "program",
             {"windows": f"{preset}/Lanroster.exe"}, signing=AUTHENTICODE, description="Lanroster adapter report",
             link_map=_build(preset, "Lanroster.map")))
] + [
    _row("Tovrane.swc", [ACTIONSCRIPT_LIBRARY], "package", {"windows": "Tovrane.swc"}),
    _row("Tovrane.ane", ["actionscript/extension.xml", ACTIONSCRIPT_LIBRARY, DEFAULT_LIBRARY], "package",
         {"windows": "Tovrane.ane"}, made_by="extension package", signing=REMADE),
    _row(f"{EXTENSION_ID}_{{version}}.airpackage", ["actionscript/airpackage/README.md", CHANGE_LOG], "package",
         {"windows": f"{EXTENSION_ID}_{{version}}.airpackage"}, made_by="package manager's package",
         signing=REMADE),
    _row(LICENSE_FILE, [LICENSE_FILE], "document", {"windows": LICENSE_FILE, "linux": LICENSE_FILE}),
    _row(NOTICES_FILE, [NOTICES_FILE], "document", {"windows": NOTICES_FILE, "linux": NOTICES_FILE}),
    # The packages that built the files, and then the bill of materials of all the
    # above, which lists them as its tools: both written after the rest.
    _row("build-packages.txt", ["actionscript/compiler/package-lock.json", "scripts/bom/package-lock.json"],
         "record", {"windows": "build-packages.txt"}, made_by="build record"),
    _row("nativelib-{version}.cdx.json", [], "record", {"windows": "nativelib-{version}.cdx.json"},
         made_by="bill of materials"),
]

# The extension package's platforms: each its name, the folder in dist/ of its
# native files (None for the default implementation, which has none) and the SWC
# whose library.swf it takes.
Platform = collections.namedtuple("Platform", "name folder library")
PLATFORMS = [Platform("Windows-x86", "windows-x86", ACTIONSCRIPT_LIBRARY),
             Platform("Windows-x86-64", "windows-x86-64", ACTIONSCRIPT_LIBRARY),
             Platform("default", None, DEFAULT_LIBRARY)]
# The package unpacked, in dist/ and in the Windows archive, for adl -extdir.
UNPACKED = "extensions/Tovrane.ane"

# The folders and records around the files, in dist/:
SUMS = "SHA256SUMS"                  # the hashes of the shipped files, here and in every set
BUILT_FROM = "built-from.txt"        # the commit dist/ was built from, which a release checks
SIGNED = "signed"                    # make sign's set: the signed files and the packages remade
UNSIGNED_SUMS = "unsigned-SHA256SUMS"   # in signed/: dist/'s SUMS as the set was signed from it
SIGN_RECORD = "sign-packages.txt"    # in signed/: the signing tools' packages, as the build record
RELEASE = "release"                  # a release's archives, in dist/ and in signed/
# What a user cannot make again: a signed set and the releases. A new build or
# signed set leaves them as they are.
KEPT = (SIGNED, RELEASE)

# The release's archives, each holding one folder: {archive: (file name, folder)}.
ARCHIVES = {"windows": ("nativelib-{version}-windows.zip", "nativelib-{version}-windows"),
            "linux": ("nativelib-{version}-linux-x86-64.tar.gz", "nativelib-{version}-linux-x86-64"),
            "source": ("nativelib-{version}-src.tar.gz", "nativelib-{version}")}
# What a release adds to dist/'s files, from the tree at the release's commit: each
# file or folder (ending in /), its name in the archives, the archives, and whether
# the project's version is filled in for @VERSION@. The Windows archive carries what
# an application developer needs beside the files: the guide, with its picture, and
# the example application to start from.
FROM_THE_TREE = [
    (CHANGE_LOG, CHANGE_LOG, ("windows",), False),
    ("scripts/release-readme.txt", "README.txt", ("windows", "linux"), True),
    ("docs/guide.md", "docs/guide.md", ("windows",), False),
    ("docs/images/tovrane-example.png", "docs/images/tovrane-example.png", ("windows",), False),
    ("examples/tovrane-example/", "examples/tovrane-example/", ("windows",), False),
]


def _check_table():
    """Why the table cannot be used, in one line, or None: an edit that breaks a
    rule the commands rely on is refused before any of them acts on it."""
    paths = [row.path for row in SHIPPED]
    for row in SHIPPED:
        where = f"scripts/shipping.py: the row {row.path}"
        if row.kind not in KINDS:
            return f"{where} has the kind {row.kind!r}, not one of {', '.join(KINDS)}"
        if row.made_by is None and len(row.made_from) != 1:
            return f"{where} is copied, so it is made from one file, not {len(row.made_from)}"
        if row.made_by is not None and row.made_by not in MAKERS:
            return f"{where} is made by {row.made_by!r}, which no command makes ({', '.join(MAKERS)})"
        if row.stripped and row.made_by is not None:
            return f"{where} is stripped, which only a copied file is"
        if row.signing not in (None, AUTHENTICODE, REMADE) or (row.signing == AUTHENTICODE) != bool(row.description):
            return f"{where} is signed as {row.signing!r}, with the description {row.description!r}"
        if row.signing == REMADE and row.made_by not in MAKERS[:2]:
            return f"{where} is remade around the signed files, which only the packages are"
        if not set(row.archives) <= set(ARCHIVES) - {"source"}:
            return f"{where} is carried by {sorted(row.archives)}, not by the archives {sorted(ARCHIVES)}"
        if paths.count(row.path) > 1:
            return f"{where} is in the table twice"
        try:
            row.path.format(version="0"), [name.format(version="0") for name in row.archives.values()]
        except (KeyError, IndexError, ValueError) as error:
            return f"{where} has a placeholder other than {{version}} ({error})"
    for maker in MAKERS:
        if [row.made_by for row in SHIPPED].count(maker) != 1:
            return f"scripts/shipping.py: the table must have one file made by the {maker}"
    return None


def shipped(version):
    """The table with the version filled in."""
    fault = _check_table()
    if fault:
        raise Refused(fault)
    return [row._replace(path=row.path.format(version=version),
                         archives={archive: name.format(version=version) for archive, name in row.archives.items()})
            for row in SHIPPED]


def made_by(version, maker):
    """The one row that the maker writes."""
    return next(row for row in shipped(version) if row.made_by == maker)


def covered_by_bill(version):
    """The files the bill of materials lists: all but the records, which are the
    bill itself and the build record, whose packages it lists as its tools."""
    return [row.path for row in shipped(version) if row.kind != "record"]


def native_entries(version):
    """The native files of the extension package, {its entry name: the shipped
    file}: each of a platform's folder, in META-INF/ANE/<platform>/."""
    return {f"META-INF/ANE/{platform.name}/{os.path.basename(row.path)}": row.path
            for platform in PLATFORMS if platform.folder for row in shipped(version)
            if os.path.dirname(row.path) == platform.folder and row.kind == "library"}


def archive_names(version):
    """{archive: (its file name, the folder it holds)}."""
    return {archive: (name.format(version=version), top.format(version=version))
            for archive, (name, top) in ARCHIVES.items()}


def build_targets():
    """The build presets whose files ship, in the table's order, each with the
    targets that make them: the rows copied from build/<preset>/, each target named
    as its file less the extension."""
    found = {}
    for row in SHIPPED:
        parts = row.made_from[0].split("/") if row.made_by is None else []
        if len(parts) > 2 and parts[0] == "build" and parts[1] != "actionscript":
            found.setdefault(parts[1], []).append(os.path.splitext(parts[-1])[0])
    return found


def presets():
    """The build presets whose files ship, in the table's order."""
    return list(build_targets())


def mode_of(row):
    return 0o755 if row.kind == "program" else 0o644


def project_version(root=ROOT):
    """The project's version, as CMakeLists.txt names it."""
    path = os.path.join(root, "CMakeLists.txt")
    try:
        found = re.search(r"^project\(nativelib VERSION ([0-9]+\.[0-9]+\.[0-9]+)", open(path).read(), re.MULTILINE)
    except OSError as error:
        raise Refused(f"cannot read {path} ({error.strerror})")
    if found is None:
        raise Refused(f"{path} names no project version")
    return found[1]


def read(path, hint=""):
    """A file's bytes; a file that cannot be read is refused, naming it."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        raise Refused(f"cannot read {path} ({error.strerror}){hint}")


# SUMS: one line a file, its SHA-256 in lower-case hex, two spaces, its name
# relative to the folder SUMS is in, in the order the files were given.
SUMS_LINE = re.compile(r"([0-9a-f]{64})  (\S.*)")


def sums_text(files):
    """SUMS of {name: bytes}, in the order given."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files.items()).encode()


def parse_sums(data, where):
    """The names and hashes of a SUMS's bytes, in its order, as {name: hex};
    where names it in a refusal."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Refused(f"{where} is not UTF-8 text ({error})")
    listed = {}
    for number, line in enumerate(text.splitlines(), 1):
        found = SUMS_LINE.fullmatch(line)
        if found is None:
            raise Refused(f"{where} line {number} is not a SHA-256 and a file name ({line[:80]!r})")
        if found[2] in listed:
            raise Refused(f"{where} names {found[2]} twice")
        listed[found[2]] = found[1]
    return listed


def read_sums(path):
    """The names and hashes of the SUMS file at path, in its order."""
    return parse_sums(read(path), path)


# The build record (and the signing tools' record, in the same form): one line a
# package, its version, and its architecture for a Debian package, npm for an npm
# package, or generic for a program that no package installed.
Package = collections.namedtuple("Package", "name version origin")
RECORD_LINE = re.compile(r"(\S+) (\S+) (\S+)")


def record_text(packages):
    """The record of the packages, (name, version, origin), in the order given."""
    return "".join(f"{name} {version} {origin}\n" for name, version, origin in packages).encode()


def read_record(path):
    """The packages of a record file, in its order."""
    try:
        lines = read(path).decode("utf-8").splitlines()
    except UnicodeDecodeError as error:
        raise Refused(f"{path} is not UTF-8 text ({error})")
    found = []
    for number, line in enumerate(lines, 1):
        fields = RECORD_LINE.fullmatch(line)
        if fields is None:
            raise Refused(f"{os.path.basename(path)} line {number} is not a package, its version and where it "
                          f"comes from ({line[:80]!r})")
        found.append(Package(*fields.groups()))
    return found


# BUILT_FROM: the commit, a blank, and "clean" or "with changes"; outside a git
# checkout, "no git checkout".
def built_from_text(state):
    """BUILT_FROM of a work tree's state, (commit, changed files) or None."""
    if state is None:
        return b"no git checkout\n"
    commit, changed = state
    return f"{commit} {'with changes' if changed else 'clean'}\n".encode()


def read_built_from(path):
    """The commit a dist/ was built from, when it was built from a clean tree at a
    commit; None otherwise. The record's text goes with it, for a refusal."""
    text = read(path, ": run make first").decode(errors="replace").strip()
    found = re.fullmatch(r"([0-9a-f]{40}) clean", text)
    return (found[1] if found else None), text


def write_whole(path, data, mode=0o644):
    """The file at path with these bytes and mode, whatever the umask; or, on any
    failure, the file untouched and no other file left: the bytes go to a temporary
    name beside it, which is renamed once whole."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def replace_folder(made, final, kept=()):
    """Puts the folder made, on the same file system, in the place of final, whole,
    with mode 0755: the subfolders of the former final named in kept move into made
    first, so that they survive. Either final is made's, and the former final is
    gone, or everything is as it was, made removed, and Refused says so; where the
    former final could not be put back, or could not be removed once replaced, the
    Refused or the note returned says where it is. Returns None, or that note."""
    parent = os.path.dirname(os.path.abspath(final))
    earlier = os.path.join(parent, f".{os.path.basename(final)}-earlier-{os.getpid()}-{time.monotonic_ns()}")
    moved = []

    def undo(error):
        """Everything back as it was; Refused saying so, or where it is not."""
        outcome = None
        if os.path.exists(earlier):
            try:
                os.rename(earlier, final)
            except OSError as failed:
                outcome = f"the former {final} is at {earlier} ({failed.strerror}), and {made} holds the new one"
        if outcome is None:
            for name in reversed(moved):
                try:
                    os.rename(os.path.join(made, name), os.path.join(final, name))
                except OSError as failed:
                    outcome = f"{os.path.join(final, name)} is at {os.path.join(made, name)} ({failed.strerror})"
                    break
        if outcome is None:
            shutil.rmtree(made, ignore_errors=True)
        raise Refused(f"cannot put {made} in the place of {final} ({getattr(error, 'strerror', None) or error})",
                      outcome)

    try:
        if os.path.isdir(final):
            for name in kept:
                if os.path.exists(os.path.join(final, name)):
                    if os.path.exists(os.path.join(made, name)):
                        raise Refused(f"{os.path.join(made, name)} would hide {os.path.join(final, name)}")
                    os.rename(os.path.join(final, name), os.path.join(made, name))
                    moved.append(name)
        os.chmod(made, 0o755)
        if os.path.lexists(final):
            os.rename(final, earlier)
        os.rename(made, final)
    except (OSError, Refused) as error:
        undo(error)
    if os.path.lexists(earlier):
        try:
            shutil.rmtree(earlier)
        except OSError as error:
            return f"{final} is replaced, and the former one is left at {earlier} ({error.strerror})"
    return None


# The ZIP archives, written byte for byte the same from the same entries. Two forms:
#
# - the extension package's (.ane), as the runtime's packager writes it: entries in
#   the order given, mimetype stored, every other entry raw deflate at level 9 only
#   where that makes it smaller, the packager's extra fields, made by Unix, mode
#   0644, no folder entries, no zip64, no comment, one fixed time, ENTRY_TIME; a
#   name that is not plain ASCII is flagged UTF-8 (bit 11), which the packager's own
#   packages, all ASCII, never need;
# - the plain form, Python's zipfile with fixed fields, of the package manager's
#   package, the SWC and the Windows release archive: each entry (name, bytes or
#   None for a folder, mode) at one time given, folders stored, files deflated at
#   level 9.
#
# What the ZIP format holds only with zip64 (more than 65,535 entries, an entry or
# an archive of 4 GiB or more) is refused before anything is compressed.
MIMETYPE = b"application/vnd.adobe.air-native-extension-package+zip"
# 1980-01-01 00:00:00 UTC, where the DOS time and date of zip's headers begin.
ENTRY_TIME = 315532800
DOS_TIME, DOS_DATE = 0, (0 << 9) | (1 << 5) | 1
VERSION_NEEDED = 20
MADE_BY_UNIX = 0x0317
REGULAR_FILE_0644 = 0o100644 << 16
TEXT_ATTRIBUTE = 1
STORED, DEFLATED = 0, 8
UTF8_NAME = 1 << 11
MOST_ENTRIES = 0xFFFF
MOST_BYTES = 0xFFFFFFFF
LOCAL_EXTRA = struct.pack("<HHBII", 0x5455, 9, 3, ENTRY_TIME, ENTRY_TIME) + struct.pack("<HH", 0x7855, 4) + \
    b"\xcb\x00\x00\x00"
CENTRAL_EXTRA = struct.pack("<HHBI", 0x5455, 5, 3, ENTRY_TIME) + struct.pack("<HH", 0x7855, 0)


def zip_limits_refusal(listed):
    """Why the entries, (name, bytes), cannot make an archive without zip64, or None.
    Only sizes are looked at, so that nothing is compressed for an archive that
    cannot be."""
    if len(listed) > MOST_ENTRIES:
        return f"{len(listed)} entries are more than the {MOST_ENTRIES:,} a ZIP archive holds without zip64"
    for name, data in listed:
        if data is not None and len(data) > MOST_BYTES:
            return f"{name} is {len(data):,} bytes, more than the {MOST_BYTES:,} a ZIP entry holds without zip64"
    return None


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 8)
    return compressor.compress(data) + compressor.flush()


def packager_zip(listed):
    """The extension package of the entries, (name, bytes), in their order: every
    local header with its data, the central directory, its end."""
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


def plain_zip(listed, stamp):
    """A ZIP archive of the entries, (name, bytes or None for a folder, mode), in
    their order, every one at the time stamp (Unix seconds, UTC)."""
    refusal = zip_limits_refusal([(name, data) for name, data, _ in listed])
    if refusal:
        raise Refused(refusal)
    out = io.BytesIO()
    date = time.gmtime(stamp)[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, mode in listed:
            info = zipfile.ZipInfo(name, date)
            info.create_system = 3
            info.external_attr = (mode << 16) | (0x10 if data is None else 0)
            info.compress_type = zipfile.ZIP_STORED if data is None else zipfile.ZIP_DEFLATED
            archive.writestr(info, data or b"", compresslevel=9)
    return out.getvalue()


def entries_of(package, path):
    """The entries of a ZIP archive given as bytes, in its order, as (name, bytes)."""
    try:
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            return [(info.filename, archive.read(info)) for info in archive.infolist()]
    except (zipfile.BadZipFile, zlib.error, EOFError) as error:
        raise Refused(f"{path} cannot be read as a ZIP archive ({error})")


def gzipped(data):
    """gzip -n -9: no file name and no time in the header."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed:
        packed.write(data)
    return out.getvalue()


def tar_gz(listed, stamp):
    """A gzipped ustar archive of the entries, (name, bytes or None for a folder,
    mode), in their order, every one at the time stamp, owned by uid and gid 0 and
    no named owner."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data, mode in listed:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = stamp
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mode = mode
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
    return gzipped(out.getvalue())


def under_one_folder(top, files, programs=()):
    """The entries of an archive whose files, {name: bytes}, lie in the folder top:
    the folders and then the files, (name, bytes or None, mode), sorted by name,
    the programs named 0755 and every other file 0644."""
    folders = {top}
    for name in files:
        parts = name.split("/")[:-1]
        folders |= {"/".join([top] + parts[:n + 1]) for n in range(len(parts))}
    listed = [(folder + "/", None, 0o40755) for folder in folders]
    listed += [(f"{top}/{name}", data, 0o100755 if name in programs else 0o100644) for name, data in files.items()]
    return sorted(listed, key=lambda entry: entry[0])


# What Windows refuses as a file name, whatever its extension, and the longest path
# a release's zip may hold, so that it extracts below any reasonable folder.
WINDOWS_RESERVED = re.compile(r"(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\..*)?", re.IGNORECASE)
LONGEST_PATH = 200


def windows_name_faults(names):
    """What Windows' own extractor would refuse or lose among an archive's names."""
    faults = []
    folded = {}
    for name in names:
        for part in name.rstrip("/").split("/"):
            if (WINDOWS_RESERVED.fullmatch(part) or re.search(r'[<>:"\\|?*\x00-\x1f]', part) or
                    part.endswith((".", " ")) or not part):
                faults.append(f"{name}: Windows refuses the name {part!r}")
        if len(name) > LONGEST_PATH:
            faults.append(f"{name}: too long a path once extracted")
        if folded.setdefault(name.lower(), name) != name:
            faults.append(f"{name} and {folded[name.lower()]} differ only in case")
    return faults


# What dpkg says. A package counts only when installed: one that dpkg merely
# remembers (its configuration files left, say) has no version to name.
def installed(package):
    """The installed version and architecture of a Debian package."""
    query = run_tool(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version} ${Architecture}", package])
    fields = query.stdout.split()
    if query.returncode != 0 or len(fields) != 3 or fields[0] != "installed":
        why = query.stderr.strip() or (f"its state is {fields[0]}" if fields else "no answer")
        raise Refused(f"cannot read the installed version of the Debian package {package} ({why})")
    return fields[1], fields[2]


def owners(paths):
    """The Debian package that installed each path, {path: package or None}: asked
    by its real path, and by the path itself where that differs (a file that dpkg
    knows by a link's name)."""
    asked = {path: [os.path.realpath(path), path] for path in paths}
    candidates = sorted({candidate for both in asked.values() for candidate in both})
    by_file = {}
    if candidates:
        for line in run_tool(["dpkg-query", "-S"] + candidates).stdout.splitlines():
            names, separator, target = line.partition(": ")
            if separator and not names.startswith("diversion by"):
                by_file.setdefault(target, names.split(",")[0].strip().split(":")[0])
    return {path: next((by_file[c] for c in both if c in by_file), None) for path, both in asked.items()}


# What git says of a tree.
def git(root, *arguments, text=True):
    """git's output for the tree at root; a tree that is no git checkout, or a git
    that fails, is refused."""
    run = run_tool(["git", "-C", root] + list(arguments), text=False)
    if run.returncode != 0:
        raise Refused(f"{root} is not a git checkout git can read ({run.stderr.decode(errors='replace').strip()})")
    return run.stdout.decode() if text else run.stdout


def work_tree(root):
    """The tree's commit and the files in which its work tree differs from it
    (changed, or not committed), or None outside a git checkout."""
    try:
        commit = git(root, "rev-parse", "HEAD").strip()
    except Refused:
        return None
    return commit, git(root, "status", "--porcelain", "--untracked-files=normal").splitlines()


def clean_commit(root):
    """The commit and its time, once the work tree is known to be that commit, so
    that what is made from it is made from the commit."""
    state = work_tree(root)
    if state is None:
        raise Refused(f"{root} is not a git checkout")
    commit, changed = state
    if changed:
        raise Refused(f"the work tree differs from its commit ({len(changed)} files changed or not committed, such "
                      f"as {changed[0][3:]}): commit them or put them aside, so that the source archive is the "
                      f"source of the files")
    return commit, int(git(root, "log", "-1", "--format=%ct").strip())


def run_tool(command, text=True, **options):
    """A tool's run, its output captured; a tool that is not installed is refused,
    naming it."""
    try:
        return subprocess.run(command, capture_output=True, text=text, **options)
    except FileNotFoundError:
        raise Refused(f"{command[0]} is not installed: run scripts/install-deps")


def command(name, parser, run, outcome="nothing written"):
    """Every command's scaffold: parses its options with parser (a wrong one ends it
    with argparse's usage and exit code 2), then runs run(arguments), whose value is
    the exit code. Anything a user can cause is a Refused or an OSError, and ends it
    with one line on standard error, the command's name, why, and what was left
    (outcome, or a function of the arguments that gives it), and exit code 1;
    Ctrl-C, with exit code 130."""
    arguments = parser.parse_args()
    left = outcome(arguments) if callable(outcome) else outcome
    try:
        sys.exit(run(arguments) or 0)
    except (Refused, OSError) as error:
        print(f"{name}: {error}; {getattr(error, 'outcome', None) or left}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print(f"{name}: stopped; {left}", file=sys.stderr)
        sys.exit(130)


def parser_for(name, doc):
    """The command's option parser, its description the command's own text."""
    return argparse.ArgumentParser(prog=name, description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)


def main():
    parser = parser_for("shipping.py", __doc__)
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("presets")
    program = sub.add_parser("program")
    program.add_argument("archive", choices=sorted(set(ARCHIVES) - {"source"}))

    def run(arguments):
        if arguments.what == "presets":
            print("\n".join(presets()))
            return 0
        rows = [row.path for row in shipped(project_version()) if row.kind == "program"
                and arguments.archive in row.archives]
        if len(rows) != 1:
            raise Refused(f"the {arguments.archive} archive carries {len(rows)} programs, not one")
        print(rows[0])
        return 0
    command("shipping.py", parser, run, outcome="nothing done")


if __name__ == "__main__":
    main()
