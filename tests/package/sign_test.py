"""make sign's signing (scripts/sign-dist) with a throwaway code-signing certificate
made here by openssl, over a copy of dist/:

- osslsigncode verifies each signed file against that certificate, and refuses
  them against another;
- the signed files pass the PE and hardening checks, with the signature at the
  file's end and the header's checksum right;
- signed, the x86-64 DLL loads under Wine and answers as the unsigned one does, and
  Lanroster.exe gives the same document as the unsigned one in the same network
  namespace (needs root);
- signing again, with the password from the environment instead of a file, gives
  the same bytes, and the unsigned files stay as they were;
- the packages rebuilt around the signed DLLs keep the package's form and hold
  exactly the signed DLLs;
- an older PKCS#12 file, its certificate encrypted with RC2-40, signs through
  OpenSSL's legacy provider, and says so;
- a missing certificate, a wrong password, a file that is not PKCS#12, a
  certificate not meant for code and a missing osslsigncode each give their
  message and write nothing;
- make sign itself, which builds dist/ again first, run over a copy of dist/
  (DIST), never the tree's own: with a wrong password it leaves the signed set
  byte for byte as it was, and neither a wrong password nor a new signed set costs
  a release or a signed release made before.

usage: sign_test.py ROOT DIST WINDOWS_X86_64_BUILD"""
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from ane_reader import read_package
from certificates import openssl, throwaway_certificate
from checks import Checks
from netns_support import Namespace, veth_pair
from shipping import (AUTHENTICODE, KEPT, RELEASE, SIGNED as SIGNED_SET, SUMS, made_by, native_entries,
                      project_version, read_sums, shipped)
from wine_support import Prefix

root, dist, build = (os.path.abspath(a) for a in sys.argv[1:4])

sign_dist = os.path.join(root, "scripts", "sign-dist")
version = project_version(root)
SIGNED = [row.path for row in shipped(version) if row.signing is not None]
WINDOWS = [row.path for row in shipped(version) if row.signing == AUTHENTICODE]
PACKAGE = made_by(version, "extension package").path
MANAGERS_PACKAGE = made_by(version, "package manager's package").path
PASSWORD = "throwaway pass"
t = Checks()
check = t.check


def tree(folder, leave_out=()):
    """Every file below the folder, as its path and its bytes' hash."""
    found = {}
    for parent, subfolders, names in os.walk(folder):
        subfolders[:] = [s for s in subfolders if os.path.relpath(os.path.join(parent, s), folder) not in leave_out]
        for name in names:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return found


work = tempfile.mkdtemp(prefix="nativelib-sign-")
try:
    # The certificates: one for code signing, one for a web server only.
    password_file = os.path.join(work, "password.txt")
    open(password_file, "w").write(PASSWORD + "\n")
    certificates = {}
    for name, usage in (("code", "codeSigning"), ("server", "serverAuth")):
        certificates[name] = throwaway_certificate(work, name, usage, password_file)[1:]
    code_pem, code_p12 = certificates["code"]
    # The same key and certificate as an older export writes them: RC2-40.
    legacy_p12 = os.path.join(work, "code-legacy.p12")
    openssl("pkcs12", "-export", "-legacy", "-inkey", os.path.join(work, "code.key"), "-in", code_pem,
            "-out", legacy_p12, "-passout", f"file:{password_file}")
    legacy_kind = subprocess.run(["openssl", "pkcs12", "-info", "-noout", "-legacy", "-in", legacy_p12, "-passin",
                                  f"file:{password_file}"], capture_output=True, text=True)

    copy = os.path.join(work, "dist")
    shutil.copytree(dist, copy, ignore=lambda folder, names: list(KEPT) if folder == dist else [])
    unsigned = tree(copy)
    signed_folder = os.path.join(copy, SIGNED_SET)

    def sign(*arguments, environment=None):
        return subprocess.run([sign_dist, "--certificate"] + list(arguments) + [copy], capture_output=True,
                              text=True, env=dict(os.environ, **(environment or {})))

    first = sign(code_p12, "--password-file", password_file)
    check(first.returncode == 0, f"sign-dist signs with the password from a file ({first.stderr.strip()})")
    signed = tree(signed_folder)
    check(tree(copy, (SIGNED_SET,)) == unsigned, "the unsigned files and their hashes are unchanged")
    sums = subprocess.run(["sha256sum", "--check", "--quiet", SUMS], cwd=signed_folder, capture_output=True)
    listed = list(read_sums(os.path.join(signed_folder, SUMS)))
    check(sums.returncode == 0 and listed == SIGNED,
          f"the signed set's hashes list the six signed files and match them ({listed})")

    again = sign(code_p12, "--password-env", "NATIVELIB_TEST_PASSWORD",
                 environment={"NATIVELIB_TEST_PASSWORD": PASSWORD})
    check(again.returncode == 0 and tree(signed_folder) == signed,
          f"signing again, with the password from the environment, gives the same bytes ({again.stderr.strip()})")

    for name in WINDOWS:
        path = os.path.join(signed_folder, name)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", code_pem, "-in", path], capture_output=True,
                                  text=True)
        stranger = subprocess.run(["osslsigncode", "verify", "-CAfile", certificates["server"][0], "-in", path],
                                  capture_output=True, text=True)
        check(verified.returncode == 0 and "Succeeded" in verified.stdout and stranger.returncode != 0,
              f"{name}: osslsigncode verifies it against the certificate, and not against another "
              f"({verified.stdout.strip().splitlines()[-1:]}, {stranger.returncode})")
    checked = subprocess.run([sys.executable, os.path.join(root, "tests", "windows", "binary_checks.py"),
                              signed_folder, "--signed"], capture_output=True, text=True)
    check(checked.returncode == 0, "the signed files pass the PE and hardening checks, signature and checksum too" +
          "".join(f"\n      {line}" for line in checked.stdout.splitlines() if line.startswith("FAIL")))

    # The packages around the signed DLLs.
    def entries_of(data):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return {name: archive.read(name) for name in archive.namelist()}

    signed_ane = open(os.path.join(signed_folder, PACKAGE), "rb").read()
    in_package, faults = read_package(signed_ane)
    check(not faults, f"the signed {PACKAGE} keeps the package's form ({faults})")
    expected = entries_of(open(os.path.join(dist, PACKAGE), "rb").read())
    for entry, path in native_entries(version).items():
        expected[entry] = open(os.path.join(signed_folder, path), "rb").read()
    check(list(in_package) == list(expected) and in_package == expected,
          "it holds the signed DLLs and otherwise the unsigned package's entries, in the same order")
    signed_package = entries_of(open(os.path.join(signed_folder, MANAGERS_PACKAGE), "rb").read())
    unsigned_package = entries_of(open(os.path.join(dist, MANAGERS_PACKAGE), "rb").read())
    inner = f"ane/{PACKAGE}"
    check(signed_package.get(inner) == signed_ane and
          {k: v for k, v in signed_package.items() if k != inner} ==
          {k: v for k, v in unsigned_package.items() if k != inner},
          f"the signed {MANAGERS_PACKAGE} holds the signed {PACKAGE} and the same package.json, README and change "
          f"log")

    # Each failure writes nothing: the earlier signed set stays, and no other file.
    no_tools = os.path.join(work, "no-tools")
    os.makedirs(no_tools)
    # The interpreter itself, not whatever python3 on the PATH is (a pyenv shim, a
    # script that needs the PATH taken away here).
    os.symlink(sys.executable, os.path.join(no_tools, "python3"))
    os.symlink(shutil.which("openssl"), os.path.join(no_tools, "openssl"))
    FAILURES = [
        ("a missing certificate", [os.path.join(work, "absent.p12"), "--password-file", password_file], {},
         "the certificate .*absent.p12 does not exist"),
        ("a wrong password", [code_p12, "--password-env", "NATIVELIB_TEST_PASSWORD"],
         {"NATIVELIB_TEST_PASSWORD": "not it"}, "the password does not open the certificate"),
        ("a certificate for a web server", [certificates["server"][1], "--password-file", password_file], {},
         "is not meant for signing code: its extended key usage does not name code signing"),
        ("a file that is not PKCS#12", [code_pem, "--password-file", password_file], {},
         "cannot be read as a PKCS#12 certificate with OpenSSL's default provider nor with its legacy one: it is "
         "likely not a PKCS#12 file"),
        ("a wrong password for an older file", [legacy_p12, "--password-env", "NATIVELIB_TEST_PASSWORD"],
         {"NATIVELIB_TEST_PASSWORD": "not it"}, "the password does not open the certificate"),
        ("no osslsigncode", [code_p12, "--password-file", password_file], {"PATH": no_tools},
         "osslsigncode is not installed"),
    ]
    listing = sorted(os.listdir(copy))
    for what, arguments, environment, message in FAILURES:
        failed = sign(*arguments, environment=environment)
        check(failed.returncode == 1 and re.search(message, failed.stderr) is not None and
              failed.stderr.strip().endswith("nothing written") and tree(signed_folder) == signed and
              sorted(os.listdir(copy)) == listing,
              f"{what}: its message, and nothing written ({failed.returncode}: {failed.stderr.strip()})")

    # An older file signs as well, through the legacy provider, to the same bytes:
    # the key and certificate are the same, and so is the signing time.
    legacy = sign(legacy_p12, "--password-file", password_file)
    check("40BitRC2" in legacy_kind.stderr and legacy.returncode == 0 and
          "read with OpenSSL's legacy provider" in legacy.stdout and tree(signed_folder) == signed,
          f"an RC2-40 PKCS#12 file signs through the legacy provider, and says so, to the same bytes "
          f"({legacy_kind.stderr.strip().splitlines()[2:3]}, {legacy.stdout.strip()} {legacy.stderr.strip()})")
    check("read with OpenSSL's default provider" in first.stdout, f"the default provider is named ({first.stdout})")

    # make sign builds dist/ again before it signs, here in the copy (DIST), never in
    # the tree's own dist/. Neither a wrong password nor a new signed set may cost
    # what cannot be made again: the signed set, a release, a signed release.
    for folder in (os.path.join(copy, RELEASE), os.path.join(signed_folder, RELEASE)):
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, SUMS), "w").write(f"{'0' * 64}  stands for {folder}\n")
    kept = {name: tree(os.path.join(copy, name)) for name in (RELEASE, SIGNED_SET, os.path.join(SIGNED_SET, RELEASE))}
    wrong_file = os.path.join(work, "wrong-password.txt")
    open(wrong_file, "w").write("not it\n")
    quiet = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}

    def make_sign(password):
        return subprocess.run(["make", "-C", root, "sign", f"DIST={copy}", f"CERTIFICATE={code_p12}",
                               f"CERTIFICATE_PASSWORD_FILE={password}"], capture_output=True, text=True, env=quiet)
    made = make_sign(wrong_file)
    check(made.returncode != 0 and "the password does not open the certificate" in made.stderr and
          all(tree(os.path.join(copy, name)) == files for name, files in kept.items()),
          f"make sign with a wrong password rebuilds dist/ and leaves the signed set and both releases as they were "
          f"({made.returncode}: {made.stderr.strip()[-300:]})")
    made = make_sign(password_file)
    check(made.returncode == 0 and tree(os.path.join(copy, RELEASE)) == kept[RELEASE] and
          tree(os.path.join(signed_folder, RELEASE)) == kept[os.path.join(SIGNED_SET, RELEASE)] and
          tree(signed_folder, (RELEASE,)) == signed,
          f"a new signed set from make sign keeps the release and the signed release made before "
          f"({made.returncode}: {made.stderr.strip()[-300:]})")

    # The signed files at work, beside the unsigned ones.
    stage = os.path.join(work, "app")
    os.makedirs(stage)
    for path in ("tools/tovrane-call/Adobe AIR.dll", "tools/tovrane-call/tovrane-call.exe"):
        shutil.copy(os.path.join(build, path), stage)
    calls = "getComputerName\ngetModuleFileName\ngetSpecialFolder\tint:0x1A\ngetSpecialFolder\tint:0x25\n" \
        "readRegString\tstr:SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\tstr:ProductName\n"
    with Namespace("sign") as ns, Prefix(os.path.join(work, "prefix")) as wine:
        # Both runs see the same adapters: the link-local addresses are there first.
        veth_pair(ns, ("s0a", "s0b"), ("02:00:5e:00:53:21", "02:00:5e:00:53:22"), "2001:db8:7")
        inside = ("ip", "netns", "exec", ns.name)
        wine.stop_server()
        wine.start_server(prefix_command=inside)
        try:
            answers, documents = {}, {}
            for kind, folder in (("unsigned", copy), ("signed", signed_folder)):
                shutil.copy(os.path.join(folder, "windows-x86-64", "Tovrane.dll"), stage)
                run = wine.run(os.path.join(stage, "tovrane-call.exe"), "calls", input=calls.encode(), cwd=stage,
                               prefix_command=inside)
                answers[kind] = (run.returncode, run.stdout, run.stderr)
                report = wine.run(os.path.join(folder, "windows-x86-64", "Lanroster.exe"), prefix_command=inside)
                documents[kind] = (report.returncode, report.stdout, report.stderr)
            lines = answers["unsigned"][1].decode(errors="replace").splitlines()
            check(answers["unsigned"][0] == 0 and len(lines) == 5 and all(json.loads(line) for line in lines[:4]) and
                  answers["signed"] == answers["unsigned"],
                  f"the signed x86-64 DLL loads under Wine and answers as the unsigned one ({lines}, "
                  f"{answers['signed'][2][-200:]!r})")
            check(documents["unsigned"][0] == 0 and b"02-00-5E-00-53-21" in documents["unsigned"][1] and
                  documents["signed"] == documents["unsigned"],
                  f"the signed Lanroster.exe gives the unsigned one's document in the same namespace "
                  f"({documents['unsigned'][1][:200]!r}, {documents['signed'][2][-200:]!r})")
        finally:
            wine.stop_server(prefix_command=inside)
finally:
    shutil.rmtree(work, ignore_errors=True)

t.finish()
