"""make release's archives (scripts/make-release), made from a copy of dist/ and from
clones of the tree's commit, so that the tree under test may have changes of its
own and the tree's dist/ is only read:

- each archive's files are the dist/ files byte for byte, as scripts/shipping.py
  puts them in each, and the source archive's the commit's, with their modes;
- the SHA256SUMS inside each archive, and the one beside them, verify;
- two clones of the commit give the same bytes, and so does a user's git that
  turns line ends into CRLF (core.autocrlf, core.eol);
- the zip holds what Windows' own extractor takes: '/' separators, no links, no
  extra fields, no two names that differ only in case, no name Windows refuses
  (the rules themselves refuse a table of such names); unzip -t and Python's
  zipfile read it, GNU tar and Python's tarfile the tarballs;
- every entry carries the commit's time and a fixed mode, the entries sorted, and
  gzip no name and no time; the archives are 0644 and their folder 0755 whatever
  the umask;
- refused, with nothing written and the earlier release kept: a work tree with a
  change or an untracked file, a dist/ whose SHA256SUMS lacks a shipped file or
  has a blank line, and a dist/ built from another commit or from a tree with
  changes;
- signed with a throwaway certificate (make sign's sign-dist), the signed release
  holds the signed files, a bill of materials of them, and is refused once dist/
  is no longer what it was signed from; a signed release already made is replaced
  only when asked to (--replace, make release-signed FORCE=1).

usage: release_test.py ROOT DIST"""
import hashlib
import io
import json
import os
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
from shipping import (BUILT_FROM, FROM_THE_TREE, KEPT, RELEASE, SIGNED as SIGNED_SET, SUMS, archive_names, made_by,
                      parse_sums, project_version, shipped, windows_name_faults)

root, dist = (os.path.abspath(a) for a in sys.argv[1:3])
make_release = os.path.join(root, "scripts", "make-release")
version = project_version(root)
t = Checks()
check = t.check
NAMES = archive_names(version)
WINDOWS, LINUX, SOURCE = (NAMES[archive][0] for archive in ("windows", "linux", "source"))
IN_WINDOWS = {entry.archives["windows"]: entry.path for entry in shipped(version) if "windows" in entry.archives}
IN_LINUX = {entry.archives["linux"]: entry.path for entry in shipped(version) if "linux" in entry.archives}
SIGNED = [row.path for row in shipped(version) if row.signing is not None]
# The programs, 0755 in the archives, by their names there.
PROGRAMS = {name for row in shipped(version) if row.kind == "program" for name in row.archives.values()}
# Names Windows' extractor refuses or loses, and names it takes.
REFUSED_NAMES = ["top/CON", "top/aux.txt", "top/com1.dll", "top/LPT9", "top/a<b", "top/a:b", "top/a|b", "top/a?",
                 "top/a*", 'top/a"b', "top/a\\b", "top/tab\there", "top/ends.", "top/ends ", "top//empty",
                 "top/" + "x" * 200]
TAKEN_NAMES = ["top/", "top/CONSOLE.txt", "top/com10.dll", "top/a.b.c", "top/windows-x86/Tovrane.dll"]


def files_of(folder):
    return {os.path.relpath(os.path.join(parent, name), folder): open(os.path.join(parent, name), "rb").read()
            for parent, _, names in os.walk(folder) for name in names}


def released(clone, copy, *options, environment=None, umask=None):
    return subprocess.run([make_release, "--root", clone] + list(options) + [copy], capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})),
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


def built_from(copy, clone, state="clean"):
    """The copy of dist/ stands for make's build of the clone's commit."""
    commit = subprocess.run(["git", "-C", clone, "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
    open(os.path.join(copy, BUILT_FROM), "w").write(f"{commit} {state}\n")


def zip_entries(data):
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return archive.infolist(), {info.filename: archive.read(info) for info in archive.infolist()}
    except zipfile.BadZipFile:
        return [], {}


def tar_entries(data):
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
            members = archive.getmembers()
            return members, {m.name: archive.extractfile(m).read() for m in members if m.isfile()}
    except tarfile.TarError:
        return [], {}


def inner_sums_verify(files, top):
    listed = parse_sums(files.get(f"{top}/{SUMS}", b""), f"{top}/{SUMS}")
    return listed and all(hashlib.sha256(files.get(f"{top}/{name}", b"")).hexdigest() == digest
                          for name, digest in listed.items()) and \
        len(listed) == len([n for n in files if n != f"{top}/{SUMS}"])


if subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
    check(False, f"{root} is a git checkout, as a release is made from one")
    t.finish()

check(all(windows_name_faults([name]) for name in REFUSED_NAMES) and not windows_name_faults(TAKEN_NAMES) and
      windows_name_faults(["top/A.txt", "top/a.txt"]) == ["top/a.txt and top/A.txt differ only in case"],
      "the rules refuse each name Windows' extractor refuses, and two names that differ only in case, and take the "
      "others")

with tempfile.TemporaryDirectory(prefix="nativelib-release-") as work:
    clones = []
    for n in (1, 2):
        clones.append(os.path.join(work, f"clone{n}"))
        subprocess.run(["git", "clone", "--quiet", root, clones[-1]], check=True)
    commit_time = int(subprocess.run(["git", "-C", clones[0], "log", "-1", "--format=%ct"], capture_output=True,
                                     text=True).stdout)
    copy = os.path.join(work, "dist")
    shutil.copytree(dist, copy, ignore=lambda folder, names: list(KEPT) if folder == dist else [])
    built_from(copy, clones[0])

    # Under umask 077, as a careful user's shell may have it.
    first = released(clones[0], copy, umask=0o077)
    check(first.returncode == 0, f"make-release packs dist/ ({first.stderr.strip()})")
    if first.returncode != 0:
        t.finish()
    made = files_of(os.path.join(copy, RELEASE))
    print("  " + first.stdout.replace("\n", "\n  ").rstrip())
    modes = {name: stat.S_IMODE(os.stat(os.path.join(copy, RELEASE, name)).st_mode) for name in made}
    check(set(modes.values()) == {0o644} and stat.S_IMODE(os.stat(os.path.join(copy, RELEASE)).st_mode) == 0o755,
          f"under umask 077 the archives are 0644 and their folder 0755 ({modes})")
    second = released(clones[1], copy)
    check(second.returncode == 0 and files_of(os.path.join(copy, RELEASE)) == made,
          f"a second clone of the commit gives the same bytes ({second.stderr.strip()})")
    crlf_home = os.path.join(work, "crlf-home")
    os.makedirs(crlf_home)
    open(os.path.join(crlf_home, ".gitconfig"), "w").write("[core]\n\tautocrlf = true\n\teol = crlf\n")
    crlf = released(clones[1], copy, environment={"HOME": crlf_home, "XDG_CONFIG_HOME": crlf_home})
    check(crlf.returncode == 0 and files_of(os.path.join(copy, RELEASE)) == made,
          f"a git that turns line ends into CRLF (core.autocrlf, core.eol) gives the same bytes "
          f"({crlf.stderr.strip()})")
    check(sorted(made) == sorted([WINDOWS, LINUX, SOURCE, SUMS]) and
          subprocess.run(["sha256sum", "--check", "--quiet", SUMS], cwd=os.path.join(copy, RELEASE),
                         capture_output=True).returncode == 0,
          f"the three archives and a SHA256SUMS of them that verifies ({sorted(made)})")

    # The Windows archive.
    top = NAMES["windows"][1]
    infos, entries = zip_entries(made.get(WINDOWS, b""))
    expected = {f"{top}/{name}": open(os.path.join(dist, path), "rb").read() for name, path in IN_WINDOWS.items()}
    for path, name, archives, _ in FROM_THE_TREE:
        if "windows" not in archives or name == "README.txt":
            continue
        walked = os.walk(os.path.join(clones[0], path)) if path.endswith("/") else []
        inside = [os.path.relpath(os.path.join(folder, f), clones[0]) for folder, _, found in walked for f in found]
        inside = inside or [path]
        expected.update({f"{top}/{name}{part[len(path):]}": open(os.path.join(clones[0], part), "rb").read()
                         for part in inside})
    unpacked = os.path.join(dist, "extensions")
    expected.update({f"{top}/extensions/{name}": data for name, data in files_of(unpacked).items()})
    held = {name: data for name, data in entries.items() if not name.endswith("/")}
    check({n: d for n, d in held.items() if n in expected} == expected,
          "the zip holds the Windows files, the packages, the package unpacked for adl, the license, the notices, the "
          "change log, the bill of materials, the build's record, the guide and the example application, byte for byte")
    check(sorted(held) == sorted(list(expected) + [f"{top}/README.txt", f"{top}/{SUMS}"]) and
          inner_sums_verify(held, top), "and README.txt and the hashes of all the rest, which verify")
    names = [info.filename for info in infos]
    links = [info.filename for info in infos if stat.S_ISLNK(info.external_attr >> 16)]
    check(all(name.startswith(top + "/") for name in names) and not windows_name_faults(names) and not links and
          all(not info.extra and info.flag_bits & 0x800 == 0 for info in infos),
          f"the zip: one folder, '/' separators, no links, no extra fields, names Windows' extractor takes "
          f"({windows_name_faults(names)}, {links})")
    # A zip's time counts seconds in twos.
    zip_time = tuple(time.gmtime(commit_time - commit_time % 2)[:6])
    check(names == sorted(names) and all(info.date_time == zip_time for info in infos) and
          all(info.external_attr >> 16 in (0o40755, 0o100755 if info.filename[len(top) + 1:] in PROGRAMS else
                                           0o100644)
              for info in infos),
          "the zip's entries sorted, each at the commit's time, with fixed modes")
    tested = subprocess.run(["unzip", "-t", os.path.join(copy, RELEASE, WINDOWS)], capture_output=True, text=True)
    check(tested.returncode == 0 and "No errors detected" in tested.stdout, "unzip -t passes")

    # The Linux archive and the source.
    top = NAMES["linux"][1]
    members, held = tar_entries(made.get(LINUX, b""))
    expected = {f"{top}/{name}": open(os.path.join(dist, path), "rb").read() for name, path in IN_LINUX.items()}
    check({n: d for n, d in held.items() if n in expected} == expected and
          sorted(held) == sorted(list(expected) + [f"{top}/README.txt", f"{top}/{SUMS}"]) and
          inner_sums_verify(held, top) and
          held[f"{top}/README.txt"] == entries[f"{NAMES['windows'][1]}/README.txt"],
          "the Linux tarball holds lanroster, the license, the notices and the same README.txt, with a SHA256SUMS "
          "that verifies")
    check([m.name for m in members] == sorted(m.name for m in members) and
          all(m.mtime == commit_time and m.uid == m.gid == 0 and m.uname == m.gname == "" and
              m.mode == (0o755 if m.isdir() or m.name[len(top) + 1:] in PROGRAMS else 0o644) for m in members),
          "its entries sorted, at the commit's time, uid and gid 0 without a name, with fixed modes")
    listed = subprocess.run(["tar", "-tzf", os.path.join(copy, RELEASE, LINUX)], capture_output=True, text=True)
    check(listed.returncode == 0 and len(listed.stdout.split()) == len(members), "GNU tar reads it")
    source_members, source = tar_entries(made.get(SOURCE, b""))
    tracked = subprocess.run(["git", "-C", clones[0], "ls-files", "-s", "-z"], capture_output=True).stdout.decode()
    tracked = {line.split("\t", 1)[1]: line.split()[0] for line in tracked.split("\0") if line}
    top = NAMES["source"][1]
    same = all(source.get(f"{top}/{name}") == open(os.path.join(clones[0], name), "rb").read() for name in tracked)
    mode_of = {member.name: member.mode for member in source_members}
    check(same and len(source) == len(tracked) and
          all(mode_of.get(f"{top}/{name}") == (0o755 if mode == "100755" else 0o644) for name, mode in tracked.items()),
          f"the source archive holds the commit's {len(tracked)} files, with their modes")
    check(all(gzip_header[3] & 0x08 == 0 and gzip_header[4:8] == b"\0\0\0\0"
              for gzip_header in (made.get(LINUX, b"")[:10], made.get(SOURCE, b"")[:10])),
          "gzip without a name and without a time")

    # What is refused, each with nothing written and the release made before kept.
    before = files_of(os.path.join(copy, RELEASE))

    def refused_with(clone, message, what):
        refused = released(clone, copy)
        check(refused.returncode == 1 and message in refused.stderr and
              refused.stderr.strip().endswith("nothing written") and files_of(os.path.join(copy, RELEASE)) == before,
              f"{what} is refused, and nothing written ({refused.stderr.strip()[:200]})")

    sums_path = os.path.join(copy, SUMS)
    sums = open(sums_path).read()
    open(sums_path, "w").write("".join(line + "\n" for line in sums.splitlines() if not line.endswith("  LICENSE")))
    refused_with(clones[0], f"{SUMS} does not list LICENSE", "a dist/ whose hashes lack a shipped file")
    open(sums_path, "w").write("")
    refused_with(clones[0], f"{SUMS} does not list", "a dist/ whose hashes are empty")
    open(sums_path, "w").write(sums + "\n")
    refused_with(clones[0], "line " + str(len(sums.splitlines()) + 1) + " is not a SHA-256 and a file name",
                 "a blank line in its hashes")
    open(sums_path, "w").write(sums)
    built_from(copy, clones[0], "with changes")
    refused_with(clones[0], "was not built from this commit", "a dist/ built from a tree with changes")
    open(os.path.join(copy, BUILT_FROM), "w").write(f"{'0' * 40} clean\n")
    refused_with(clones[0], "was not built from this commit", "a dist/ built from another commit")
    built_from(copy, clones[0])
    with open(os.path.join(clones[1], "README.md"), "a") as changed:
        changed.write("\na change not committed\n")
    open(os.path.join(clones[0], "notes.txt"), "w").write("a file not committed\n")
    for clone, what in ((clones[1], "a change"), (clones[0], "an untracked file")):
        refused_with(clone, "the work tree differs from its commit", f"a work tree with {what}")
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
    signed_made = files_of(os.path.join(copy, SIGNED_SET, RELEASE))
    print("  " + signed.stdout.replace("\n", "\n  ").rstrip())
    top = NAMES["windows"][1]
    _, signed_entries = zip_entries(signed_made.get(WINDOWS, b""))
    held = {name: data for name, data in signed_entries.items() if not name.endswith("/")}
    check(all(held.get(f"{top}/{name}") == open(os.path.join(copy, SIGNED_SET, name), "rb").read()
              for name in SIGNED) and inner_sums_verify(held, top) and
          signed_made.get(LINUX) == made.get(LINUX) and signed_made.get(SOURCE) == made.get(SOURCE),
          "the signed release holds the signed Windows files and packages; its Linux and source archives are the "
          "unsigned release's")
    bom = json.loads(signed_entries.get(f"{top}/{made_by(version, 'bill of materials').path}", b"{}"))
    hashes = {c["name"]: c["hashes"][0]["content"] for c in bom.get("components", []) if c.get("hashes")}
    tools = {c["name"] for c in bom.get("metadata", {}).get("tools", {}).get("components", [])}
    check(all(hashes.get(name) == hashlib.sha256(signed_entries[f"{top}/{name}"]).hexdigest() for name in SIGNED)
          and "osslsigncode" in tools, "its bill of materials names the signed files' hashes and the signing tools")

    # A signed release cannot be made again byte for byte once its set carries
    # time-stamps: it is replaced only when asked to.
    again = released(clones[0], copy, "--signed")
    check(again.returncode == 1 and "holds a signed release" in again.stderr and "FORCE=1" in again.stderr and
          files_of(os.path.join(copy, SIGNED_SET, RELEASE)) == signed_made,
          f"a signed release already made is refused, and kept ({again.stderr.strip()[:200]})")
    replaced = released(clones[0], copy, "--signed", "--replace")
    check(replaced.returncode == 0 and files_of(os.path.join(copy, SIGNED_SET, RELEASE)) == signed_made,
          f"with --replace it is made again ({replaced.stderr.strip()[:200]})")
    with open(os.path.join(copy, SUMS), "a") as sums_file:
        sums_file.write(f"{'0' * 64}  a-file-of-another-build\n")
    stale = released(clones[0], copy, "--signed", "--replace")
    check(stale.returncode == 1 and "was signed from other files than those now in" in stale.stderr and
          files_of(os.path.join(copy, SIGNED_SET, RELEASE)) == signed_made,
          f"a signed set made from another build of dist/ is refused ({stale.stderr.strip()[:160]})")

t.finish()
