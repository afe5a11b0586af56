"""make release's archives (scripts/make-release), made from a copy of dist/ and from
clones of the tree's commit, so that the tree under test may have changes of its
own and the tree's dist/ is only read:

- each archive's files are the dist/ files byte for byte, and the source archive's
  the commit's;
- the SHA256SUMS inside each archive, and the one beside them, verify;
- two clones of the commit give the same bytes;
- the zip holds what Windows' own extractor takes: '/' separators, no links, no
  extra fields, no two names that differ only in case, no name Windows refuses;
  unzip -t and Python's zipfile read it, GNU tar and Python's tarfile the tarballs;
- every entry carries the commit's time and a fixed mode, the entries sorted, and
  gzip no name and no time;
- a work tree with a change or an untracked file is refused, and nothing written;
- signed with a throwaway certificate (make sign's sign-dist), the signed release
  holds the signed files, a bill of materials of them, and is refused once dist/
  is no longer what it was signed from.

usage: release_test.py ROOT DIST"""
import hashlib
import io
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from certificates import throwaway_certificate
from checks import Checks
from source_tree import project_version

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])
make_release = os.path.join(root, "scripts", "make-release")
version = project_version(root)
t = Checks()
check = t.check
WINDOWS, LINUX, SOURCE = (f"nativelib-{version}-windows.zip", f"nativelib-{version}-linux-x86-64.tar.gz",
                          f"nativelib-{version}-src.tar.gz")
WINDOWS_FILES = ["windows-x86/Tovrane.dll", "windows-x86/Lanroster.exe", "windows-x86-64/Tovrane.dll",
                 "windows-x86-64/Lanroster.exe"]
IN_WINDOWS = WINDOWS_FILES + ["Tovrane.ane", "Tovrane.swc", f"org.nativelib.tovrane_{version}.airpackage", "LICENSE",
                              "THIRD-PARTY-NOTICES.txt", f"nativelib-{version}.cdx.json", "build-packages.txt"]


def files_of(folder):
    return {os.path.relpath(os.path.join(parent, name), folder): open(os.path.join(parent, name), "rb").read()
            for parent, _, names in os.walk(folder) for name in names}


def released(clone, copy, *options):
    return subprocess.run([make_release, "--root", clone] + list(options) + [copy], capture_output=True, text=True)


def zip_entries(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return archive.infolist(), {info.filename: archive.read(info) for info in archive.infolist()}


def tar_entries(data):
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        members = archive.getmembers()
        return members, {m.name: archive.extractfile(m).read() for m in members if m.isfile()}


def inner_sums_verify(files, top):
    listed = files.get(f"{top}/SHA256SUMS", b"").decode().splitlines()
    return listed and all(hashlib.sha256(files.get(f"{top}/{line[66:]}", b"")).hexdigest() == line[:64]
                          for line in listed) and len(listed) == len([n for n in files if n != f"{top}/SHA256SUMS"])


if subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
    check(False, f"{root} is a git checkout, as a release is made from one")
    t.finish()

with tempfile.TemporaryDirectory(prefix="nativelib-release-") as work:
    clones = []
    for n in (1, 2):
        clones.append(os.path.join(work, f"clone{n}"))
        subprocess.run(["git", "clone", "--quiet", root, clones[-1]], check=True)
    commit_time = int(subprocess.run(["git", "-C", clones[0], "log", "-1", "--format=%ct"], capture_output=True,
                                     text=True).stdout)
    copy = os.path.join(work, "dist")
    shutil.copytree(dist, copy, ignore=lambda folder, names: ["signed", "release"] if folder == dist else [])

    first = released(clones[0], copy)
    check(first.returncode == 0, f"make-release packs dist/ ({first.stderr.strip()})")
    made = files_of(os.path.join(copy, "release"))
    print("  " + first.stdout.replace("\n", "\n  ").rstrip())
    second = released(clones[1], copy)
    check(second.returncode == 0 and files_of(os.path.join(copy, "release")) == made,
          f"a second clone of the commit gives the same bytes ({second.stderr.strip()})")
    check(sorted(made) == sorted([WINDOWS, LINUX, SOURCE, "SHA256SUMS"]) and
          subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=os.path.join(copy, "release"),
                         capture_output=True).returncode == 0,
          f"the three archives and a SHA256SUMS of them that verifies ({sorted(made)})")

    # The Windows archive.
    top = f"nativelib-{version}-windows"
    infos, entries = zip_entries(made.get(WINDOWS, b""))
    expected = {f"{top}/{name}": open(os.path.join(dist, name), "rb").read() for name in IN_WINDOWS}
    expected[f"{top}/CHANGELOG.md"] = open(os.path.join(clones[0], "CHANGELOG.md"), "rb").read()
    unpacked = os.path.join(dist, "extensions")
    expected.update({f"{top}/extensions/{name}": data for name, data in files_of(unpacked).items()})
    held = {name: data for name, data in entries.items() if not name.endswith("/")}
    check({n: d for n, d in held.items() if n in expected} == expected,
          "the zip holds the Windows files, the packages, the package unpacked for adl, the license, the notices, the "
          "change log and the bill of materials, byte for byte")
    check(sorted(held) == sorted(list(expected) + [f"{top}/README.txt", f"{top}/SHA256SUMS"]) and
          inner_sums_verify(held, top), "and README.txt and a SHA256SUMS of all the rest, which verifies")
    names = [info.filename for info in infos]
    folded = [name.lower() for name in names]
    reserved = [n for n in names for part in n.rstrip("/").split("/")
                if re.fullmatch(r"(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\..*)?", part, re.I) or
                re.search(r'[<>:"\\|?*\x00-\x1f]', part) or part.endswith((".", " "))]
    links = [info.filename for info in infos if stat.S_ISLNK(info.external_attr >> 16)]
    check(all(name.startswith(top + "/") for name in names) and len(set(folded)) == len(folded) and not reserved
          and not links and all(not info.extra and info.flag_bits & 0x800 == 0 for info in infos),
          f"the zip: one folder, '/' separators, no links, no extra fields, no two names alike but for case, no name "
          f"Windows refuses ({reserved}, {links})")
    # A zip's time counts seconds in twos.
    zip_time = tuple(time.gmtime(commit_time - commit_time % 2)[:6])
    check(names == sorted(names) and all(info.date_time == zip_time for info in infos) and
          all(info.external_attr >> 16 in (0o40755, 0o100755 if info.filename.endswith(".exe") else 0o100644)
              for info in infos),
          "the zip's entries sorted, each at the commit's time, with fixed modes")
    tested = subprocess.run(["unzip", "-t", os.path.join(copy, "release", WINDOWS)], capture_output=True, text=True)
    check(tested.returncode == 0 and "No errors detected" in tested.stdout, "unzip -t passes")

    # The Linux archive and the source.
    top = f"nativelib-{version}-linux-x86-64"
    members, held = tar_entries(made.get(LINUX, b""))
    expected = {f"{top}/lanroster": open(os.path.join(dist, "linux-x86-64", "lanroster"), "rb").read()}
    expected.update({f"{top}/{name}": open(os.path.join(dist, name), "rb").read()
                     for name in ("LICENSE", "THIRD-PARTY-NOTICES.txt")})
    check({n: d for n, d in held.items() if n in expected} == expected and
          sorted(held) == sorted(list(expected) + [f"{top}/README.txt", f"{top}/SHA256SUMS"]) and
          inner_sums_verify(held, top) and
          held[f"{top}/README.txt"] == entries[f"nativelib-{version}-windows/README.txt"],
          "the Linux tarball holds lanroster, the license, the notices and the same README.txt, with a SHA256SUMS "
          "that verifies")
    check([m.name for m in members] == sorted(m.name for m in members) and
          all(m.mtime == commit_time and m.uid == m.gid == 0 and m.uname == m.gname == "" and
              m.mode == (0o755 if m.isdir() or m.name.endswith("/lanroster") else 0o644) for m in members),
          "its entries sorted, at the commit's time, owned by no one, with fixed modes")
    listed = subprocess.run(["tar", "-tzf", os.path.join(copy, "release", LINUX)], capture_output=True, text=True)
    check(listed.returncode == 0 and len(listed.stdout.split()) == len(members), "GNU tar reads it")
    _, source = tar_entries(made.get(SOURCE, b""))
    tracked = subprocess.run(["git", "-C", clones[0], "ls-files", "-z"], capture_output=True).stdout.decode()
    tracked = [name for name in tracked.split("\0") if name]
    same = all(source.get(f"nativelib-{version}/{name}") == open(os.path.join(clones[0], name), "rb").read()
               for name in tracked)
    check(same and len(source) == len(tracked), f"the source archive holds the commit's {len(tracked)} files")
    check(all(gzip_header[3] & 0x08 == 0 and gzip_header[4:8] == b"\0\0\0\0"
              for gzip_header in (made.get(LINUX, b"")[:10], made.get(SOURCE, b"")[:10])),
          "gzip without a name and without a time")

    # A work tree that is not its commit.
    before = files_of(os.path.join(copy, "release"))
    with open(os.path.join(clones[1], "README.md"), "a") as changed:
        changed.write("\na change not committed\n")
    open(os.path.join(clones[0], "notes.txt"), "w").write("a file not committed\n")
    for clone, what in ((clones[1], "a change"), (clones[0], "an untracked file")):
        refused = released(clone, copy)
        check(refused.returncode == 1 and "the work tree differs from its commit" in refused.stderr and
              refused.stderr.strip().endswith("nothing written") and files_of(os.path.join(copy, "release")) == before,
              f"a work tree with {what} is refused, and nothing written ({refused.stderr.strip()[:160]})")
    os.remove(os.path.join(clones[0], "notes.txt"))

    # The signed release, from make sign's set.
    password = os.path.join(work, "password.txt")
    open(password, "w").write("throwaway pass\n")
    _, _, p12 = throwaway_certificate(work, "code", "codeSigning", password)
    signing = subprocess.run([os.path.join(root, "scripts", "sign-dist"), "--certificate", p12, "--password-file",
                              password, copy], capture_output=True, text=True)
    signed = released(clones[0], copy, "--signed")
    check(signing.returncode == 0 and signed.returncode == 0,
          f"make-release --signed packs dist/signed/ ({signing.stderr.strip()} {signed.stderr.strip()})")
    signed_made = files_of(os.path.join(copy, "signed", "release"))
    print("  " + signed.stdout.replace("\n", "\n  ").rstrip())
    top = f"nativelib-{version}-windows"
    _, signed_entries = zip_entries(signed_made.get(WINDOWS, b""))
    from_signed = WINDOWS_FILES + ["Tovrane.ane", f"org.nativelib.tovrane_{version}.airpackage"]
    held = {name: data for name, data in signed_entries.items() if not name.endswith("/")}
    check(all(held.get(f"{top}/{name}") == open(os.path.join(copy, "signed", name), "rb").read()
              for name in from_signed) and inner_sums_verify(held, top) and
          signed_made.get(LINUX) == made.get(LINUX) and signed_made.get(SOURCE) == made.get(SOURCE),
          "the signed release holds the signed Windows files and packages; its Linux and source archives are the "
          "unsigned release's")
    bom = json.loads(signed_entries.get(f"{top}/nativelib-{version}.cdx.json", b"{}"))
    hashes = {c["name"]: c["hashes"][0]["content"] for c in bom.get("components", []) if c.get("hashes")}
    tools = {c["name"] for c in bom.get("metadata", {}).get("tools", {}).get("components", [])}
    check(all(hashes.get(name) == hashlib.sha256(signed_entries[f"{top}/{name}"]).hexdigest() for name in from_signed)
          and "osslsigncode" in tools, "its bill of materials names the signed files' hashes and the signing tools")
    with open(os.path.join(copy, "SHA256SUMS"), "a") as sums:
        sums.write(f"{'0' * 64}  a-file-of-another-build\n")
    stale = released(clones[0], copy, "--signed")
    check(stale.returncode == 1 and "was signed from other files than those now in" in stale.stderr and
          files_of(os.path.join(copy, "signed", "release")) == signed_made,
          f"a signed set made from another build of dist/ is refused ({stale.stderr.strip()[:160]})")

t.finish()
