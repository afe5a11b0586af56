"""Adding a shipped file is one row of the table and nothing else: in a clone of the
tree's commit, a throwaway program (the build's own tovrane-call.exe) is added to
scripts/shipping.py's table, and committed, with no other edit; then the commands
that make, make sign and make release run (make-dist, sign-dist, make-release) carry
it through:

- make-dist lays it out with the build's bytes as a program (0755), its hash in the
  hashes, and the bill of materials lists it as an application;
- sign-dist signs it with a throwaway certificate, and osslsigncode verifies it;
- make-release puts it in the Windows archive at its name there, 0755, and the
  signed release puts the signed file there.

The clone takes the build's outputs and the npm packages from the tree through
links, so that nothing is built again and nothing of the tree is written.

usage: one_row_test.py ROOT"""
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

from certificates import throwaway_certificate
from checks import Checks
from shipping import RELEASE, SIGNED, SUMS, archive_names, made_by, project_version, read_sums

root = os.path.abspath(sys.argv[1])
t = Checks()
THROWAWAY = "windows-x86-64/tovrane-call.exe"
ROW = '''    _row("{path}", ["build/windows-x86-64/tools/tovrane-call/tovrane-call.exe"], "program",
         {{"windows": "{path}"}}, signing=AUTHENTICODE, description="tovrane-call"),
'''.format(path=THROWAWAY)
ANCHOR = "    # The packages that built the files, and then the bill of materials of all the\n"


def run(*command, cwd=None):
    done = subprocess.run(list(command), capture_output=True, text=True, cwd=cwd)
    return done.returncode, (done.stdout + done.stderr).strip()


if subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
    t.check(False, f"{root} is a git checkout, as a release is made from one")
    t.finish()

with tempfile.TemporaryDirectory(prefix="nativelib-one-row-") as work:
    clone = os.path.join(work, "clone")
    subprocess.run(["git", "clone", "--quiet", root, clone], check=True)
    table = os.path.join(clone, "scripts", "shipping.py")
    text = open(table).read()
    t.check(ANCHOR in text, "the table has the place the row goes before")
    open(table, "w").write(text.replace(ANCHOR, ROW + ANCHOR, 1))
    run("git", "-C", clone, "-c", "user.name=test", "-c", "user.email=test@invalid", "commit", "--quiet", "-am",
        "A throwaway program ships")
    changed = subprocess.run(["git", "-C", clone, "diff", "--numstat", "HEAD~1", "HEAD"], capture_output=True,
                             text=True).stdout.split()
    t.check(changed == [str(ROW.count("\n")), "0", "scripts/shipping.py"],
            f"the one edit is the row's {ROW.count(chr(10))} lines in the table ({changed})")
    # The build's outputs and the npm packages, through links git is told to pass over.
    os.makedirs(os.path.join(clone, "build"))
    for folder in os.listdir(os.path.join(root, "build")):
        if folder in ("windows-x86", "windows-x86-64", "linux-x86-64", "actionscript"):
            os.symlink(os.path.join(root, "build", folder), os.path.join(clone, "build", folder))
    for modules in ("scripts/bom/node_modules", "actionscript/compiler/node_modules"):
        os.symlink(os.path.join(root, modules), os.path.join(clone, modules))
    with open(os.path.join(clone, ".git", "info", "exclude"), "a") as exclude:
        exclude.write("node_modules\n")

    version = project_version(clone)
    dist = os.path.join(clone, "dist")
    code, said = run(os.path.join(clone, "scripts", "make-dist"), dist)
    t.check(code == 0, f"make-dist lays out dist/ ({said[-300:]})")
    if code != 0:
        t.finish()
    built = open(os.path.join(clone, "build/windows-x86-64/tools/tovrane-call/tovrane-call.exe"), "rb").read()
    laid = os.path.join(dist, THROWAWAY)
    sums = read_sums(os.path.join(dist, SUMS))
    t.check(os.path.isfile(laid) and open(laid, "rb").read() == built and
            stat.S_IMODE(os.stat(laid).st_mode) == 0o755 and sums.get(THROWAWAY) == hashlib.sha256(built).hexdigest(),
            f"make-dist lays it out with the build's bytes, 0755, its hash in {SUMS}")
    bill = json.load(open(os.path.join(dist, made_by(version, "bill of materials").path)))
    listed = [c for c in bill["components"] if c["name"] == THROWAWAY]
    t.check(len(listed) == 1 and listed[0]["type"] == "application" and
            listed[0]["hashes"][0]["content"] == hashlib.sha256(built).hexdigest(),
            f"the bill of materials lists it as an application, with its hash ({listed})")

    password = os.path.join(work, "password.txt")
    open(password, "w").write("throwaway pass\n")
    _, pem, p12 = throwaway_certificate(work, "code", "codeSigning", password)
    code, said = run(os.path.join(clone, "scripts", "sign-dist"), "--certificate", p12, "--password-file", password,
                     dist)
    signed = os.path.join(dist, SIGNED, THROWAWAY)
    verified = run("osslsigncode", "verify", "-CAfile", pem, "-in", signed)
    t.check(code == 0 and THROWAWAY in read_sums(os.path.join(dist, SIGNED, SUMS)) and verified[0] == 0,
            f"sign-dist signs it, and osslsigncode verifies it ({said[-200:]} {verified[1][-200:]})")

    zip_name, top = archive_names(version)["windows"]
    for options, folder, expected, what in (([], os.path.join(dist, RELEASE), built, "the release"),
                                            (["--signed"], os.path.join(dist, SIGNED, RELEASE),
                                             open(signed, "rb").read() if os.path.exists(signed) else None,
                                             "the signed release")):
        code, said = run(os.path.join(clone, "scripts", "make-release"), *options, dist)
        entries = {}
        if code == 0:
            with zipfile.ZipFile(io.BytesIO(open(os.path.join(folder, zip_name), "rb").read())) as archive:
                entries = {info.filename: (archive.read(info), info.external_attr >> 16) for info in archive.infolist()}
        carried = entries.get(f"{top}/{THROWAWAY}")
        t.check(code == 0 and carried == (expected, 0o100755),
                f"make-release carries it in {what}'s Windows archive, 0755 ({said[-300:]})")
    shutil.rmtree(clone, ignore_errors=True)

t.finish()
