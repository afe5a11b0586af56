"""dist/Tovrane.ane as application developers' tools take it.

- Its bytes, read by a reader of our own written apart from the writer
  (ane_reader.py), against every rule of the packager's form; the same reader
  finds the departures of an archive that Python's zipfile writes from the same
  entries, so that its rules can fail.
- Its entries are the files that dist/ ships, byte for byte, and the DLLs that the
  Wine and guest tests load.
- Java's two ZIP readers (the runtime's packager is a Java program) and unzip -t
  read every entry with the right bytes.
- dist/extensions/Tovrane.ane/, the folder adl -extdir takes, holds the package's
  files unchanged and nothing else.
- scripts/write-ane writes the same bytes again from the same inputs, and refuses
  each kind of broken input with a clear message, writing nothing.

usage: ane_test.py ROOT DIST"""
import filecmp
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from ane_reader import read_package
from checks import Checks
from shipping import project_version

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])
here = os.path.dirname(os.path.abspath(__file__))
package = os.path.join(dist, "Tovrane.ane")
writer = os.path.join(root, "scripts", "write-ane")
staged = os.path.join(root, "build", "extension")
ID = "org.nativelib.tovrane"
version = project_version(root)
t = Checks()
check = t.check

data = open(package, "rb").read()
entries, faults = read_package(data)
check(not faults, "the package follows the packager's form: order, mimetype, methods, headers, extra fields"
      + "".join(f"\n      {fault}" for fault in faults))

# The reader's rules against an archive that Python's zipfile writes from the same
# entries: other made-by, attributes and no extra fields.
loose = io.BytesIO()
with zipfile.ZipFile(loose, "w", zipfile.ZIP_DEFLATED) as archive:
    for name, content in entries.items():
        archive.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), content,
                         zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED)
_, loose_faults = read_package(loose.getvalue())
check(any("made by" in f for f in loose_faults) and any("extra field" in f for f in loose_faults),
      f"the reader finds zipfile's archive of the same entries departs from the form ({len(loose_faults)} faults)")


def read_zip(path, name):
    with zipfile.ZipFile(path) as archive:
        return archive.read(name)


descriptor = open(os.path.join(root, "actionscript", "extension.xml"), "rb").read().replace(
    b"@VERSION@", version.encode())
windows_library = read_zip(os.path.join(dist, "Tovrane.swc"), "library.swf")
expected = {
    "mimetype": b"application/vnd.adobe.air-native-extension-package+zip",
    "META-INF/ANE/extension.xml": descriptor,
    "catalog.xml": read_zip(os.path.join(dist, "Tovrane.swc"), "catalog.xml"),
    "library.swf": windows_library,
    "META-INF/ANE/default/library.swf": read_zip(os.path.join(root, "build", "actionscript", "tovrane-default.swc"),
                                                 "library.swf"),
}
# Each Windows platform: its library, the license and the notices, and the DLL,
# in the packager's order.
for arch in ("x86-64", "x86"):
    expected.update({
        f"META-INF/ANE/Windows-{arch}/library.swf": windows_library,
        f"META-INF/ANE/Windows-{arch}/LICENSE": open(os.path.join(root, "LICENSE"), "rb").read(),
        f"META-INF/ANE/Windows-{arch}/THIRD-PARTY-NOTICES.txt":
            open(os.path.join(root, "THIRD-PARTY-NOTICES.txt"), "rb").read(),
        f"META-INF/ANE/Windows-{arch}/Tovrane.dll": open(os.path.join(dist, f"windows-{arch}", "Tovrane.dll"),
                                                         "rb").read()})
check(list(entries) == list(expected), f"the entries, in order: {list(entries)}")
for name, content in expected.items():
    check(entries.get(name) == content, f"{name}: the shipped file's bytes ({len(content)} bytes)")
for arch in ("x86", "x86-64"):
    tested = open(os.path.join(root, "build", f"windows-{arch}", "nativelib", "Tovrane.dll"), "rb").read()
    check(entries.get(f"META-INF/ANE/Windows-{arch}/Tovrane.dll") == tested,
          f"Windows-{arch}/Tovrane.dll is the library that the Wine{' guest' if arch == 'x86' else ''} tests load")

# The folder for adl -extdir.
unpacked = os.path.join(dist, "extensions", "Tovrane.ane")
found = {}
for folder, _, names in os.walk(unpacked):
    for name in names:
        path = os.path.join(folder, name)
        found[os.path.relpath(path, unpacked).replace(os.sep, "/")] = open(path, "rb").read()
check(os.listdir(os.path.join(dist, "extensions")) == ["Tovrane.ane"] and found == entries,
      f"extensions/Tovrane.ane/ holds the package's files unchanged, and nothing else ({sorted(found)})")

# The writer again from the staged inputs, into another folder.
work = tempfile.mkdtemp(prefix="nativelib-ane-")
try:
    inputs = os.path.join(work, "inputs")
    shutil.copytree(staged, inputs)
    shutil.copy(os.path.join(dist, "Tovrane.swc"), inputs)

    def write(output, changes=None, asked_version=version, platforms=("Windows-x86", "Windows-x86-64", "default"),
              unprivileged=False):
        """The writer over a fresh copy of the inputs, changed as a case asks; run as
        nobody, unprivileged, with the system's interpreter, which nobody can reach."""
        case = os.path.join(work, "case")
        shutil.rmtree(case, ignore_errors=True)
        shutil.copytree(inputs, case, symlinks=True)
        if changes:
            changes(case)
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                   writer_copy] if unprivileged else [writer]
        command += ["--id", ID, "--version", asked_version, "--descriptor", os.path.join(case, "extension.xml"),
                    "--swc", os.path.join(case, "Tovrane.swc")]
        for platform in platforms:
            command += ["--platform", platform, os.path.join(case, platform)]
        return subprocess.run(command + [output], capture_output=True, text=True)

    again = os.path.join(work, "out", "Tovrane.ane")
    os.makedirs(os.path.dirname(again))
    written = write(again)
    check(written.returncode == 0 and filecmp.cmp(again, package, shallow=False),
          f"write-ane gives the same bytes again from copies with new file times ({written.stderr})")

    def descriptor_with(old, new):
        def change(case):
            path = os.path.join(case, "extension.xml")
            text = open(path).read()
            open(path, "w").write(text.replace(old, new))
        return change

    def hidden_file(case):
        open(os.path.join(case, "Windows-x86", ".DS_Store"), "wb").write(b"\0")

    def linked_library(case):
        library = os.path.join(case, "Windows-x86-64", "library.swf")
        os.rename(library, os.path.join(case, "elsewhere.swf"))
        os.symlink(os.path.join(case, "elsewhere.swf"), library)

    def folder_for_swc(case):
        os.remove(os.path.join(case, "Tovrane.swc"))
        os.mkdir(os.path.join(case, "Tovrane.swc"))

    def extra_platform_folder(case):
        os.mkdir(os.path.join(case, "iPhone-ARM"))
        shutil.copy(os.path.join(case, "default", "library.swf"), os.path.join(case, "iPhone-ARM"))

    REFUSED = [
        ("a missing descriptor", lambda case: os.remove(os.path.join(case, "extension.xml")), {},
         "the descriptor .*extension.xml does not exist"),
        ("a symbolic link", linked_library, {}, "Windows-x86-64: the file .*library.swf is a symbolic link"),
        ("a folder where the SWC should be", folder_for_swc, {}, "the SWC .*Tovrane.swc is a folder"),
        ("a hidden file", hidden_file, {}, r"Windows-x86: the file .*\.DS_Store is a hidden file"),
        ("a platform without its library.swf", lambda case: os.remove(os.path.join(case, "default", "library.swf")),
         {}, "platform default: no library.swf"),
        ("a Windows platform without its DLL", lambda case: os.remove(os.path.join(case, "Windows-x86", "Tovrane.dll")),
         {}, "platform Windows-x86: no Tovrane.dll .*the native library that the descriptor names"),
        ("a descriptor whose platform has no folder", descriptor_with(
            '<platform name="default">', '<platform name="Linux-x86-64"/><platform name="default">'), {},
         "the descriptor names platform Linux-x86-64, and no folder is given for it"),
        ("another extension's ID", descriptor_with(ID, "com.example.other"), {},
         f"the descriptor's extension ID is 'com.example.other', not '{ID}'"),
        ("another version", descriptor_with(f">{version}<", ">0.9.0<"), {},
         f"the descriptor's version is '0.9.0', not '{version}'"),
        ("a version asked for that the descriptor lacks", None, {"asked_version": "9.9.9"},
         f"the descriptor's version is '{version}', not '9.9.9'"),
        ("a descriptor that is not XML", descriptor_with("</extension>", ""), {}, "is not well-formed XML"),
        ("a SWC that is not an archive", lambda case: open(os.path.join(case, "Tovrane.swc"), "wb").write(b"PK"), {},
         "cannot be read as a ZIP archive"),
        ("a platform folder that the descriptor does not name", extra_platform_folder,
         {"platforms": ("Windows-x86", "Windows-x86-64", "default", "iPhone-ARM")},
         "the descriptor names no platform iPhone-ARM"),
    ]
    out = os.path.join(work, "refused")
    os.makedirs(out)
    target = os.path.join(out, "Tovrane.ane")
    for what, change, replaced, message in REFUSED:
        refused = write(target, change, **replaced)
        check(refused.returncode == 1 and re.search(message, refused.stderr) is not None and
              refused.stderr.strip().endswith("nothing written") and os.listdir(out) == [],
              f"refused, with nothing written: {what} ({refused.returncode}: {refused.stderr.strip()})")
    # A package already there is left as it was when the writer refuses.
    open(target, "wb").write(b"the earlier package")
    kept = write(target, hidden_file)
    check(kept.returncode == 1 and open(target, "rb").read() == b"the earlier package" and os.listdir(out) ==
          ["Tovrane.ane"], "refused, an earlier package at the output's path left whole and nothing else there")

    # A folder that cannot be listed stops the writer, rather than leaving its files
    # out. Root lists any folder, so there the writer runs as an unprivileged user.
    def locked_folder(case):
        locked = os.path.join(case, "Windows-x86", "locked")
        os.mkdir(locked)
        open(os.path.join(locked, "notes.txt"), "w").write("left out unnoticed before\n")
        os.chmod(locked, 0)

    # The tree may lie where nobody cannot reach: the writer runs from a copy.
    as_root = os.getuid() == 0
    writer_copy = os.path.join(work, "scripts", "write-ane")
    os.makedirs(os.path.dirname(writer_copy))
    for script in ("write-ane", "extension_packages.py", "shipping.py"):
        shutil.copy(os.path.join(root, "scripts", script), os.path.dirname(writer_copy))
    os.chmod(work, 0o755)
    os.chmod(out, 0o777)
    refused = write(target if not as_root else os.path.join(out, "locked.ane"), locked_folder, unprivileged=as_root)
    os.chmod(os.path.join(work, "case", "Windows-x86", "locked"), 0o755)
    check(refused.returncode == 1 and re.search(r"platform Windows-x86: the folder .*locked cannot be listed "
                                                r"\(Permission denied\)", refused.stderr) is not None and
          refused.stderr.strip().endswith("nothing written") and os.listdir(out) == ["Tovrane.ane"],
          f"refused, with nothing written: a folder that cannot be listed"
          f"{' (the writer run as nobody)' if as_root else ''} ({refused.returncode}: {refused.stderr.strip()})")

    # What the ZIP format cannot hold without zip64 is refused in the writer's words,
    # before anything is compressed or written; a stand-in for a 4 GiB file only
    # tells its length.
    import shipping

    class FourGiB:
        def __len__(self):
            return 1 << 32

    for what, listed, message in (
            ("65,536 entries", [(f"e{n}", b"") for n in range(65536)],
             "65536 entries are more than the 65,535 a ZIP archive holds without zip64"),
            ("an entry of 4 GiB", [("mimetype", b"x"), ("big.dll", FourGiB())],
             "big.dll is 4,294,967,296 bytes, more than the 4,294,967,295 a ZIP entry holds without zip64")):
        try:
            shipping.packager_zip(listed)
            refusal = "no refusal"
        except shipping.Refused as error:
            refusal = str(error)
        except Exception as error:  # the fault: struct.error escaped as a traceback
            refusal = f"{type(error).__name__}: {error}"
        check(message in refusal and "the runtime's packager never writes" in refusal,
              f"the writer refuses {what} in its own words ({refusal[:160]})")

    # A name beyond ASCII carries the UTF-8 flag, so that every reader gives it back.
    unicode_name = "META-INF/ANE/Windows-x86/notes/Caf\u00e9 \u65e5\u672c \U0001F600.txt"

    def unicode_file(case):
        os.makedirs(os.path.join(case, "Windows-x86", "notes"))
        open(os.path.join(case, unicode_name[len("META-INF/ANE/"):]), "w").write("a note\n")

    unicode_package = os.path.join(work, "unicode.ane")
    written = write(unicode_package, unicode_file)
    unicode_entries, unicode_faults = read_package(open(unicode_package, "rb").read())
    check(written.returncode == 0 and unicode_name in unicode_entries and not unicode_faults,
          f"a non-ASCII name is written with the UTF-8 flag, every other with none ({unicode_faults})")
    with zipfile.ZipFile(unicode_package) as archive:
        check(unicode_name in archive.namelist(), "Python's zipfile reads the non-ASCII name back")
    listed = subprocess.run(["unzip", "-Z1", unicode_package], capture_output=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    check(unicode_name.encode() in listed.stdout.splitlines(),
          f"unzip reads the non-ASCII name back ({[n for n in listed.stdout.splitlines() if b'notes' in n]})")

    # Java's readers: the compiler and the packager read packages with them.
    digests = {name: f"{len(content)} {hashlib.sha256(content).hexdigest()}" for name, content in entries.items()}
    java = subprocess.run(["java", os.path.join(here, "ReadPackage.java"), package, unicode_package],
                          capture_output=True, text=True)
    read = {}
    for line in java.stdout.splitlines():
        number, reader, name, size, digest = line.split(" ")
        read.setdefault((int(number), reader), {})[bytes.fromhex(name).decode("utf-8")] = f"{size} {digest}"
    for reader in ("ZipInputStream", "ZipFile"):
        check(java.returncode == 0 and read.get((0, reader)) == digests,
              f"Java's {reader} reads every entry with its bytes ({java.stderr[-300:]})")
        check(unicode_name in read.get((1, reader), {}), f"Java's {reader} reads the non-ASCII name back")
    tested = subprocess.run(["unzip", "-t", package], capture_output=True, text=True)
    check(tested.returncode == 0 and "No errors detected" in tested.stdout,
          f"unzip -t passes ({tested.stdout.strip().splitlines()[-1:]})")
finally:
    shutil.rmtree(work, ignore_errors=True)

t.finish()
