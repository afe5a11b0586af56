"""The guide for application developers and the example's notes, read as a user on
Windows reads them:

- every command block is parsed as the shell it is written for would take it:
  PowerShell (```powershell: an argument that starts with "-" and holds a "." is
  quoted, or PowerShell splits it at the "."; a line continued with a backtick has
  nothing after it) and cmd (```bat: no argument in single quotes, which cmd
  passes on with the quotes; a line continued with "^" has nothing after it; no
  backtick and no PowerShell command); and since both say that their PowerShell
  commands work in cmd with "^" for the backtick, mkdir for New-Item and copy for
  Copy-Item, each PowerShell block, so changed, is parsed as cmd too; a Unix
  shell's block (```sh) has "/" in its paths;
- every compile command gives -swf-version, at most what the example descriptor's
  namespace allows and at least the version of the library.swf that ships;
- each KnownFolderFlag constant's ASDoc says what the guide's table says of it.

Usage: guide_test.py ROOT DIST"""
import os
import re
import sys
import zipfile

from checks import Checks

root, dist = (os.path.abspath(path) for path in sys.argv[1:3])
DOCUMENTS = ["docs/guide.md", "examples/tovrane-example/README.md"]
DESCRIPTOR = "examples/tovrane-example/TovraneExample-app.xml"
FLAGS = "actionscript/common/org/nativelib/tovrane/KnownFolderFlag.as"
# The newest SWF version that an application descriptor's namespace allows (the
# SDK's documentation; HARMAN's airsdk.xml for the newer ones).
SWF_OF_NAMESPACE = {"33.1": 44, "50.0": 50, "51.0": 51, "51.1": 51}
CMDLET = re.compile(r"^[A-Z][a-z]+-[A-Z][A-Za-z]+$")
t = Checks()


def blocks(path):
    """The fenced blocks of a Markdown file: (first line's number, info string,
    lines without the fence's indentation)."""
    found, current = [], None
    for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8"), 1):
        line = line.rstrip("\n")
        fence = re.match(r"^( *)```(\S*)", line)
        if current is None and fence:
            current = (number + 1, fence.group(2), len(fence.group(1)), [])
        elif current is not None and line.strip() == "```":
            found.append((current[0], current[1], current[3]))
            current = None
        elif current is not None:
            current[3].append(line[current[2]:])
    return found


def words(line):
    """A command line's arguments as the shell splits them, each with whether it
    was quoted: quotes group, "'" and '"' alike, as PowerShell takes them."""
    tokens = re.findall(r"'[^']*'|\"[^\"]*\"|[^\s'\"]+(?:\"[^\"]*\")?", line)
    return [(token, token[:1] in "'\"") for token in tokens]


def logical_lines(lines, continuation):
    """The block's commands, a continued line joined to the next; a continuation
    mark that is not the line's last character is reported."""
    faults, joined, pending = [], [], ""
    for number, line in enumerate(lines):
        stripped = line.rstrip()
        if stripped.endswith(continuation) and stripped != line:
            faults.append(f"line {number + 1} has blanks after its {continuation!r}")
        if stripped.endswith(continuation):
            pending += stripped[:-1] + " "
            continue
        joined.append(pending + line)
        pending = ""
    if pending:
        faults.append(f"the last line ends with {continuation!r}")
    return joined, faults


def powershell_faults(lines):
    commands, faults = logical_lines(lines, "`")
    for command in commands:
        for token, quoted in words(command):
            if not quoted and token.startswith("-") and "." in token:
                faults.append(f"{token} is not quoted: PowerShell splits it at its first '.'")
    return faults


def cmd_faults(lines):
    commands, faults = logical_lines(lines, "^")
    for command in commands:
        if "`" in command:
            faults.append(f"a backtick, which cmd does not take: {command.strip()[:60]}")
        tokens = words(command)
        if tokens and CMDLET.match(tokens[0][0]):
            faults.append(f"{tokens[0][0]} is a PowerShell command, not cmd's")
        for token, _ in tokens:
            if token.startswith("'"):
                faults.append(f"{token} is in single quotes, which cmd passes on with the quotes")
    return faults


def as_cmd(lines):
    """A PowerShell block as the documents tell a cmd user to change it."""
    changed = []
    for line in lines:
        line = re.sub(r"`$", "^", line.rstrip())
        line = re.sub(r"^New-Item -ItemType Directory -Force (\S+) \| Out-Null$", r"mkdir \1", line)
        line = re.sub(r"^Copy-Item ", "copy ", line)
        changed.append(line)
    return changed


def sh_faults(lines):
    commands, faults = logical_lines(lines, "\\")
    return faults + [f"a '\\' in a path: {command.strip()[:60]}" for command in commands if "\\" in command]


RULES = {"powershell": [("PowerShell", powershell_faults),
                        ("cmd, changed as the notes say", lambda block: cmd_faults(as_cmd(block)))],
         "bat": [("cmd", cmd_faults)], "sh": [("a Unix shell", sh_faults)]}
compiles = []
for document in DOCUMENTS:
    for first, info, lines in blocks(document):
        for shell, rule in RULES.get(info, []):
            faults = rule(lines)
            t.check(not faults, f"{document}:{first}: the {info} block, as {shell} takes it" +
                    (f": {'; '.join(faults)}" if faults else ""))
        if info in RULES:
            commands = logical_lines(lines, "`" if info == "powershell" else "^")[0]
            compiles += [(document, first, command) for command in commands if command.split()[:1] == ["amxmlc"]]

# The SWF version of the compile commands: at most what the example's descriptor's
# namespace allows, at least the shipped library.swf's.
namespace = re.search(r'xmlns="http://ns\.adobe\.com/air/application/([0-9.]+)"',
                      open(os.path.join(root, DESCRIPTOR), encoding="utf-8").read())
allowed = SWF_OF_NAMESPACE.get(namespace.group(1)) if namespace else None
t.check(allowed is not None, f"the example's descriptor's namespace is one whose SWF version is known "
                             f"({namespace.group(1) if namespace else 'none'})")
with zipfile.ZipFile(os.path.join(dist, "Tovrane.swc")) as swc:
    library_version = swc.read("library.swf")[3]
t.check(len(compiles) >= 2, f"the guide and the example compile with amxmlc ({len(compiles)} commands)")
for document, first, command in compiles:
    given = re.search(r"(?:^|\s)-swf-version=(\d+)(?:\s|$)", command)
    version = int(given.group(1)) if given else None
    t.check(version is not None and library_version <= version <= (allowed or 0),
            f"{document}:{first}: amxmlc's -swf-version ({version}) is at least the library's "
            f"{library_version} and at most the {namespace.group(1) if namespace else '?'} namespace's "
            f"{allowed}")

# Each flag's ASDoc and the guide's row for it say the same.
source = open(os.path.join(root, FLAGS), encoding="utf-8").read()
asdoc = {name: " ".join(re.sub(r"<code>(.*?)</code>", r"`\1`", " ".join(
    line.strip().lstrip("*").strip() for line in text.splitlines())).split())
    for text, name in re.findall(r"/\*\*((?:(?!\*/).)*)\*/\s*public static const (\w+):int", source, re.S)}
guide = open(os.path.join(root, "docs/guide.md"), encoding="utf-8").read()
rows = {name: " ".join(text.replace("\\|", "|").split())
        for name, text in re.findall(r"^\s*\| `(\w+)` \| (.*) \|$", guide, re.M)}
t.check(len(asdoc) == 4, f"KnownFolderFlag documents its four constants ({sorted(asdoc)})")
for name, text in sorted(asdoc.items()):
    same = rows.get(name) == text
    t.check(same, f"KnownFolderFlag.{name}: the guide says what its ASDoc says" +
            ("" if same else f" (ASDoc {text!r}, guide {rows.get(name)!r})"))
t.finish()
