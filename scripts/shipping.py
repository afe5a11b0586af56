"""What nativelib ships, and the one way each of its facts is read and written: the
table of the shipped files, the project's version, SHA256SUMS, the reproducible ZIP
and tar writers, writing a file or a folder whole, and what dpkg says is installed.
The packaging commands (make-dist, write-ane, write-airpackage, write-bom,
sign-dist, make-release, build-actionscript) and the tests are thin commands over
it.

The table, SHIPPED, names every file that make lays out in dist/ and that a release
carries, once; each command takes from it what concerns it."""
import collections
import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import time
import zipfile
import zlib


class Refused(Exception):
    """An input that cannot be used; its text says which and why."""


# One shipped file:
#   path        its place in dist/ ({version} is the project's version)
#   made_from   the build's file that make copies there, relative to the tree, or
#               None when make writes it (the packages, the records)
#   kind        what the bill of materials calls it: application, library or file
#   archives    the release archives that carry it, each with its name there
#   signed_as   the description make sign signs it with, or None when it is not
#               signed; packages whose files are signed are made again around them
#   link_map    the linker's map of what went into it, relative to the tree
Shipped = collections.namedtuple("Shipped", "path made_from kind archives signed_as link_map")
REPACKED_WHEN_SIGNED = "made again around the signed files"

SHIPPED = [
    Shipped("linux-x86-64/lanroster", "build/linux-x86-64/nativelib/lanroster", "application",
            {"linux": "lanroster"}, None, "build/linux-x86-64/nativelib/lanroster.map"),
    Shipped("windows-x86/Tovrane.dll", "build/windows-x86/nativelib/Tovrane.dll", "library",
            {"windows": "windows-x86/Tovrane.dll"}, "Tovrane native extension",
            "build/windows-x86/nativelib/Tovrane.map"),
    Shipped("windows-x86/Lanroster.exe", "build/windows-x86/nativelib/Lanroster.exe", "application",
            {"windows": "windows-x86/Lanroster.exe"}, "Lanroster adapter report",
            "build/windows-x86/nativelib/Lanroster.map"),
    Shipped("windows-x86-64/Tovrane.dll", "build/windows-x86-64/nativelib/Tovrane.dll", "library",
            {"windows": "windows-x86-64/Tovrane.dll"}, "Tovrane native extension",
            "build/windows-x86-64/nativelib/Tovrane.map"),
    Shipped("windows-x86-64/Lanroster.exe", "build/windows-x86-64/nativelib/Lanroster.exe", "application",
            {"windows": "windows-x86-64/Lanroster.exe"}, "Lanroster adapter report",
            "build/windows-x86-64/nativelib/Lanroster.map"),
    Shipped("Tovrane.swc", "build/actionscript/Tovrane.swc", "library", {"windows": "Tovrane.swc"}, None, None),
    Shipped("Tovrane.ane", None, "library", {"windows": "Tovrane.ane"}, REPACKED_WHEN_SIGNED, None),
    Shipped("org.nativelib.tovrane_{version}.airpackage", None, "library",
            {"windows": "org.nativelib.tovrane_{version}.airpackage"}, REPACKED_WHEN_SIGNED, None),
    Shipped("LICENSE", "LICENSE", "file", {"windows": "LICENSE", "linux": "LICENSE"}, None, None),
    Shipped("THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES.txt", "file",
            {"windows": "THIRD-PARTY-NOTICES.txt", "linux": "THIRD-PARTY-NOTICES.txt"}, None, None),
    Shipped("build-packages.txt", None, "file", {"windows": "build-packages.txt"}, None, None),
    # The bill of materials of all the above, written after them.
    Shipped("nativelib-{version}.cdx.json", None, "file", {"windows": "nativelib-{version}.cdx.json"}, None, None),
]
# What a release adds to dist/'s files, from the tree at the release's commit: each
# file or folder (ending in /), its name in the archives, and the archives. The
# Windows archive carries what an application developer needs beside the files:
# the guide, with its picture, and the example application to start from.
FROM_THE_TREE = [
    ("CHANGELOG.md", "CHANGELOG.md", ("windows",)),
    ("scripts/release-readme.txt", "README.txt", ("windows", "linux")),
    ("docs/guide.md", "docs/guide.md", ("windows",)),
    ("docs/images/tovrane-example.png", "docs/images/tovrane-example.png", ("windows",)),
    ("examples/tovrane-example/", "examples/tovrane-example/", ("windows",)),
]
# The package unpacked, in dist/ and in the Windows archive, for adl -extdir.
UNPACKED = "extensions/Tovrane.ane"
# The release's archives, each holding one folder: (file name, folder).
ARCHIVES = {"windows": ("nativelib-{version}-windows.zip", "nativelib-{version}-windows"),
            "linux": ("nativelib-{version}-linux-x86-64.tar.gz", "nativelib-{version}-linux-x86-64"),
            "source": ("nativelib-{version}-src.tar.gz", "nativelib-{version}")}
# make's folders in dist/ that hold what a user cannot make again: a signed set and
# the releases. A new build or signed set leaves them as they are.
KEPT = ("signed", "release")
# The record of the commit dist/ was built from, which a release checks.
BUILT_FROM = "built-from.txt"


def shipped(version):
    """The table with the version filled in."""
    return [entry._replace(path=entry.path.format(version=version),
                           archives={archive: name.format(version=version) for archive, name in entry.archives.items()})
            for entry in SHIPPED]


def bill_of_materials(version):
    """The bill of materials' path in dist/, and the shipped files it lists: all but
    itself and build-packages.txt, whose packages it lists as its tools."""
    bom = f"nativelib-{version}.cdx.json"
    return bom, [entry.path for entry in shipped(version) if entry.path not in (bom, "build-packages.txt")]


def archive_names(version):
    """{archive: (its file name, the folder it holds)}."""
    return {archive: (name.format(version=version), top.format(version=version))
            for archive, (name, top) in ARCHIVES.items()}


def project_version(root):
    """The project's version, as CMakeLists.txt names it."""
    path = os.path.join(root, "CMakeLists.txt")
    try:
        found = re.search(r"^project\(nativelib VERSION ([0-9]+\.[0-9]+\.[0-9]+)", open(path).read(), re.MULTILINE)
    except OSError as error:
        raise Refused(f"cannot read {path} ({error.strerror})")
    if found is None:
        raise Refused(f"{path} names no project version")
    return found[1]


def is_program(name):
    """Whether a shipped file is a program, which archives and dist/ give mode 0755."""
    return name.endswith((".exe", "/lanroster")) or name == "lanroster"


# SHA256SUMS: one line a file, its SHA-256 in lower-case hex, two spaces, its name
# relative to the folder SHA256SUMS is in, in the order the files were given.
SUMS_LINE = re.compile(r"([0-9a-f]{64})  (\S.*)")


def sums_text(files):
    """SHA256SUMS of {name: bytes}, in the order given."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files.items()).encode()


def parse_sums(data, where):
    """The names and hashes of a SHA256SUMS's bytes, in its order, as {name: hex};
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
    """The names and hashes of the SHA256SUMS file at path, in its order."""
    try:
        data = open(path, "rb").read()
    except OSError as error:
        raise Refused(f"cannot read {path} ({error.strerror})")
    return parse_sums(data, path)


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


def copy_whole(source, path, mode):
    try:
        data = open(source, "rb").read()
    except OSError as error:
        raise Refused(f"cannot read {source} ({error.strerror}): build first")
    write_whole(path, data, mode)


def replace_folder(made, final, kept=()):
    """Puts the folder made, on the same file system, in the place of final, whole,
    with modes 0755: the subfolders of the former final named in kept move into made
    first, so that they survive; on any failure final stays as it was and made is
    removed."""
    try:
        if os.path.isdir(final):
            for name in kept:
                if os.path.exists(os.path.join(final, name)):
                    if os.path.exists(os.path.join(made, name)):
                        raise Refused(f"{os.path.join(made, name)} would hide {os.path.join(final, name)}")
                    os.rename(os.path.join(final, name), os.path.join(made, name))
        os.chmod(made, 0o755)
        earlier = None
        if os.path.exists(final):
            earlier = tempfile.mkdtemp(prefix="." + os.path.basename(final) + "-earlier-",
                                       dir=os.path.dirname(os.path.abspath(final)))
            os.rename(final, os.path.join(earlier, "folder"))
        try:
            os.rename(made, final)
        except BaseException:
            if earlier:
                os.rename(os.path.join(earlier, "folder"), final)
            raise
        if earlier:
            shutil.rmtree(earlier)
    except BaseException:
        # What moved into made goes back first.
        if os.path.isdir(made):
            for name in kept:
                if os.path.exists(os.path.join(made, name)) and os.path.isdir(final) and \
                        not os.path.exists(os.path.join(final, name)):
                    os.rename(os.path.join(made, name), os.path.join(final, name))
            shutil.rmtree(made, ignore_errors=True)
        raise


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


def under_one_folder(top, files):
    """The entries of an archive whose files, {name: bytes}, lie in the folder top:
    the folders and then the files, (name, bytes or None, mode), sorted by name,
    programs 0755 and every other file 0644."""
    folders = {top}
    for name in files:
        parts = name.split("/")[:-1]
        folders |= {"/".join([top] + parts[:n + 1]) for n in range(len(parts))}
    listed = [(folder + "/", None, 0o40755) for folder in folders]
    listed += [(f"{top}/{name}", data, 0o100755 if is_program(name) else 0o100644) for name, data in files.items()]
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
    query = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version} ${Architecture}", package],
                           capture_output=True, text=True)
    fields = query.stdout.split()
    if query.returncode != 0 or len(fields) != 3 or fields[0] != "installed":
        why = query.stderr.strip() or (f"its state is {fields[0]}" if fields else "no answer")
        raise Refused(f"cannot read the installed version of the Debian package {package} ({why})")
    return fields[1], fields[2]


def owner_of(path):
    """The Debian package that installed the file at path (its real path), or None."""
    real = os.path.realpath(path)
    for candidate in (real, path):
        listed = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        for line in listed.stdout.splitlines():
            names, separator, target = line.partition(": ")
            if separator and target == candidate and not names.startswith("diversion by"):
                return names.split(",")[0].strip().split(":")[0]
    return None


def git_says(root, *arguments):
    """What git says of the tree at root, or None where it says nothing: no git
    checkout (a tree from the source archive), or no git installed."""
    try:
        run = subprocess.run(["git", "-C", root] + list(arguments), capture_output=True, text=True)
    except OSError:
        return None
    return run.stdout if run.returncode == 0 else None
