"""The packaging commands' scaffold and what they share (scripts/shipping.py):

- replace_folder either puts the new folder in place whole, the kept subfolders
  moved into it, or leaves everything exactly as it was and says so; where the
  former folder could not be put back, or removed once replaced, it says where it
  is, and leaves nothing else behind;
- nothing a user can cause ends a command with a traceback: a wrong option (exit 2
  and the usage), a damaged file, a table edited into a broken one, a missing
  tool, each is one line on standard error naming the command and why, and exit 1;
  install-deps refuses an option it does not know;
- a fixed table: the makers, kinds and signings the commands rely on.

usage: commands_test.py ROOT DIST"""
import os
import shutil
import subprocess
import sys
import tempfile

import shipping
from checks import Checks

root, dist = (os.path.abspath(path) for path in sys.argv[1:3])
scripts = os.path.join(root, "scripts")
t = Checks()


def files_of(folder):
    return {os.path.relpath(os.path.join(parent, name), folder): open(os.path.join(parent, name), "rb").read()
            for parent, _, names in os.walk(folder) for name in names}


def fill(folder, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        open(os.path.join(folder, name), "w").write(data)


# replace_folder, with os.rename or shutil.rmtree failing at the step each case names.
real_rename, real_rmtree = os.rename, shutil.rmtree


def failing(function, steps):
    """function, failing at its calls numbered in steps (from 1)."""
    calls = [0]

    def wrapped(*arguments, **options):
        calls[0] += 1
        if calls[0] in steps:
            raise PermissionError(13, "Permission denied (planted)")
        return function(*arguments, **options)
    return wrapped


# (what, which calls fail: ("rename", steps), ("rmtree", steps) or None, final afterwards: "new", "old" or
#  "moved", what the message or note must say)
CASES = [
    ("it replaces, keeping the kept folders", None, "new", None),
    ("the kept folder cannot be moved in", ("rename", (1,)), "old", "left as it was"),
    ("the former folder cannot be moved aside", ("rename", (2,)), "old", "left as it was"),
    ("the new folder cannot be put in place", ("rename", (3,)), "old", "left as it was"),
    ("nor can the former be put back", ("rename", (3, 4)), "moved", "the former"),
    ("the former folder cannot be removed once replaced", ("rmtree", (1,)), "new", "the former one is left at"),
]
with tempfile.TemporaryDirectory(prefix="nativelib-commands-") as work:
    for what, failure, after, said in CASES:
        folder = os.path.join(work, "case")
        shutil.rmtree(folder, ignore_errors=True)
        final, made = os.path.join(folder, "dist"), os.path.join(folder, ".dist-new")
        fill(final, {"old.txt": "old", "signed/kept.txt": "kept"})
        fill(made, {"new.txt": "new"})
        before = files_of(final)
        if failure and failure[0] == "rename":
            os.rename = failing(real_rename, failure[1])
        elif failure:
            shutil.rmtree = failing(real_rmtree, failure[1])
        message, note = None, None
        try:
            note = shipping.replace_folder(made, final, kept=("signed",))
        except shipping.Refused as refusal:
            message = f"{refusal}; {refusal.outcome or 'left as it was'}"
        finally:
            os.rename, shutil.rmtree = real_rename, real_rmtree
        now = files_of(final)
        named = os.listdir(folder)
        if after == "new":
            right = files_of(final) == {"new.txt": b"new", "signed/kept.txt": b"kept"} and message is None and \
                ((note is None and named == ["dist"]) or (said and said in (note or "")))
        elif after == "old":
            right = now == before and message is not None and said in message and sorted(named) == ["dist"]
        else:
            right = message is not None and said in message and not os.path.exists(final) and \
                any(".dist-earlier-" in name for name in named)
        t.check(right, f"replace_folder: {what}: {after} ({message or note}; {sorted(named)})")

    # What a user can cause, in a copy of the commands where a case edits the table.
    os.makedirs(os.path.join(work, "tree"))
    os.symlink(os.path.join(root, "CMakeLists.txt"), os.path.join(work, "tree", "CMakeLists.txt"))
    copy = os.path.join(work, "tree", "scripts")
    shutil.copytree(scripts, copy, ignore=shutil.ignore_patterns("node_modules", "__pycache__"))
    os.symlink(os.path.join(scripts, "bom", "node_modules"), os.path.join(copy, "bom", "node_modules"))
    table = open(os.path.join(copy, "shipping.py")).read()
    no_node = os.path.join(work, "no-node")
    os.makedirs(no_node)
    for tool in ("python3", "git", "dpkg-query", "strip"):
        if shutil.which(tool):
            os.symlink(os.path.realpath(shutil.which(tool)) if tool != "python3" else sys.executable,
                       os.path.join(no_node, tool))
    damaged = os.path.join(work, "damaged")
    shutil.copytree(dist, damaged, ignore=lambda folder, names: list(shipping.KEPT) if folder == dist else [])
    version = shipping.project_version(root)
    open(os.path.join(damaged, shipping.made_by(version, "extension package").path), "wb").write(b"not a package")
    bill = os.path.join(work, "bill.json")
    # (what, command, its arguments, an edit of the table, the PATH, the exit code, what its line says)
    USER_FAULTS = [
        ("a wrong option", "make-release", ["--bogus"], None, None, 2, "unrecognized arguments: --bogus"),
        ("a wrong option", "sign-dist", ["--certificate"], None, None, 2, "expected one argument"),
        ("a wrong option", "write-bom", [], None, None, 2, "the following arguments are required"),
        ("a table edited into a broken one", "make-dist", [os.path.join(work, "out")],
         ('"program", {"linux": "lanroster"}', '"programme", {"linux": "lanroster"}'), None, 1,
         "has the kind 'programme', not one of program"),
        ("a table that names an archive no release has", "write-bom", ["--root", root, "--dist", dist, "--output",
                                                                       bill, "LICENSE"],
         ('"record", {"windows": "build-packages.txt"}', '"record", {"android": "build-packages.txt"}'), None, 1,
         "is carried by ['android']"),
        ("a package that is not one", "write-bom", ["--root", root, "--dist", damaged, "--output", bill] +
         shipping.covered_by_bill(version), None, None, 1, "cannot be read as a ZIP archive"),
        ("no Node.js", "write-bom", ["--root", root, "--dist", dist, "--output", bill] +
         shipping.covered_by_bill(version), None, no_node, 1, "node is not installed"),
        ("no git checkout", "make-release", ["--root", work, "--check"], None, None, 1, "is not a git checkout"),
    ]
    for what, name, arguments, edit, path, code, message in USER_FAULTS:
        edited = table.replace(*edit) if edit else table
        if edit:
            t.check(edited != table, f"the case's edit applies to the table ({edit[0]})")
        open(os.path.join(copy, "shipping.py"), "w").write(edited)
        run = subprocess.run([sys.executable, os.path.join(copy, name)] + arguments, capture_output=True, text=True,
                             env=dict(os.environ, **({"PATH": path} if path else {})))
        lines = run.stderr.strip().splitlines()
        one_line = code == 2 or (len(lines) == 1 and lines[0].startswith(f"{name}: "))
        t.check(run.returncode == code and message in run.stderr and "Traceback" not in run.stderr and one_line,
                f"{name}, {what}: exit {code}, one line that says why ({run.returncode}: {(lines or [''])[-1][:240]})")
    t.check(not os.path.exists(bill) and not os.path.exists(os.path.join(work, "out")),
            "and none of them wrote anything")

installed = subprocess.run([os.path.join(scripts, "install-deps"), "--bogus"], capture_output=True, text=True)
t.check(installed.returncode == 2 and "unknown option '--bogus'" in installed.stderr,
        f"install-deps refuses an option it does not know ({installed.returncode}: {installed.stderr.strip()})")

# The table as the commands rely on it (shipped() refuses a table that breaks it).
rows = shipping.shipped(shipping.project_version(root))
t.check(sorted(row.made_by for row in rows if row.made_by) == sorted(shipping.MAKERS) and
        {row.kind for row in rows} <= set(shipping.KINDS) and
        all((row.signing == shipping.AUTHENTICODE) == bool(row.description) for row in rows),
        "the table: one file for each maker, known kinds, a description for each file signed")
t.finish()
