"""The tree's style and static checks, one language at a time; each names every file
it finds wanting and exits 1 when there is one.

    style_check.py ROOT cpp-format [--fix]    the C++ files against .clang-format
    style_check.py ROOT cpp-tidy BUILD [--target TRIPLE]
                                              clang-tidy (.clang-tidy) over the sources
                                              of nativelib, tools and bench in BUILD's
                                              compile_commands.json; TRIPLE for a
                                              cross build, read as clang's target
    style_check.py ROOT actionscript [--fix]  Royale's asformat (asformat-config.xml)
                                              and aslint (aslint-config.xml)
    style_check.py ROOT python                flake8 (.flake8)
    style_check.py ROOT shell                 shellcheck
    style_check.py ROOT javascript            ESLint, with the configuration and the npm
                                              packages pinned in tests/style/javascript/
    style_check.py ROOT shipped-names         no name of a shipped file, of the records and
                                              folders around them, or of the package's
                                              platforms, in scripts/ outside the table
                                              (scripts/shipping.py) and the user's docs

--fix rewrites the files instead of checking them (make format)."""
import argparse
import json
import os
import re
import subprocess

import shipping
from checks import Checks
from source_tree import source_files

CPP_FOLDERS = ("nativelib/", "tools/", "tests/", "bench/")
TIDY_FOLDERS = ("nativelib/", "tools/", "bench/")
ROYALE_LIB = "actionscript/compiler/node_modules/@apache-royale/royale-js/royale-asjs/lib"


def first_line(root, path):
    try:
        with open(os.path.join(root, path), "rb") as f:
            return f.readline(200).decode(errors="replace")
    except OSError:
        return ""


def report(t, what, findings):
    """One check line per file; the findings themselves below it."""
    for path in sorted(findings):
        t.check(False, f"{what}: {path}")
        print("\n".join("    " + line for line in findings[path].rstrip().splitlines()))
    t.check(not findings, f"{what}: every file")


def findings_by_file(root, output, files, kinds=(": warning:", ": error:")):
    """The lines of a tool's output that point into one of the files (PATH:LINE:...),
    by that file: those of these kinds, or every such line where kinds is empty."""
    found = {}
    # run-clang-tidy's clang-tidy colours its output: the colours go.
    for line in re.sub(r"\x1b\[[0-9;]*m", "", output).splitlines():
        named = line.split(":", 1)[0]
        path = os.path.relpath(named, root) if os.path.isabs(named) else named
        if path in files and (not kinds or any(kind in line for kind in kinds)):
            found.setdefault(path, []).append(line)
    return found


def cpp_format(root, fix, t):
    files = [f for f in source_files(root) if f.startswith(CPP_FOLDERS) and f.endswith((".cpp", ".h"))]
    if fix:
        subprocess.run(["clang-format", "-i"] + files, cwd=root, check=True)
        return
    # One run for all the files: it names each place that it would change.
    run = subprocess.run(["clang-format", "--dry-run", "--Werror"] + files, cwd=root, capture_output=True, text=True)
    found = findings_by_file(root, run.stderr, files)
    findings = {path: "\n".join(lines[:12]) for path, lines in found.items()}
    if run.returncode != 0 and not findings:
        findings["(clang-format)"] = run.stderr[-2000:]
    report(t, f"clang-format leaves it as it is ({len(files)} files)", findings)


def cpp_tidy(root, build, target, t):
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    sources = []
    for entry in commands:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
        if path.startswith(TIDY_FOLDERS) and path not in sources:
            sources.append(path)
    extra = [f"-extra-arg=--target={target}"] if target else []
    # run-clang-tidy runs one clang-tidy a core over the sources named (each by an
    # anchored pattern of its whole path).
    patterns = ["^" + re.escape(os.path.join(root, path)) + "$" for path in sources]
    run = subprocess.run(["run-clang-tidy", "-p", build, "-quiet", "-j", str(os.cpu_count() or 2)] + extra +
                         patterns, cwd=root, capture_output=True, text=True)
    found = findings_by_file(root, run.stdout, set(source_files(root)))
    findings = {path: "\n".join(lines[:40]) for path, lines in found.items()}
    if run.returncode != 0 and not findings:
        findings["(run-clang-tidy)"] = (run.stdout + run.stderr)[-2000:]
    t.check(len(sources) > 0, f"the build names sources to analyse ({len(sources)})")
    report(t, f"clang-tidy finds nothing ({os.path.basename(build)}{', ' + target if target else ''})", findings)


def actionscript(root, fix, t):
    files = [f for f in source_files(root) if f.endswith(".as")]
    lib = os.path.join(root, ROYALE_LIB)
    java = ["java", "-Xmx384m", "-jar"]
    # Both tools read their options from the configuration files in the folder they
    # run in, the tree's root.
    if fix:
        subprocess.run(java + [os.path.join(lib, "formatter.jar"), "-write-files"] + files, cwd=root, check=True)
        return
    listed = subprocess.run(java + [os.path.join(lib, "formatter.jar"), "-list-files"] + files, cwd=root,
                            capture_output=True, text=True)
    t.check(listed.returncode == 0, f"asformat ran ({listed.stderr.strip()[-300:]})")
    unformatted = {os.path.relpath(line.strip(), root): "differs from asformat's form (make format)"
                   for line in listed.stdout.splitlines() if line.strip()}
    report(t, f"asformat leaves it as it is ({len(files)} files)", unformatted)
    # aslint exits 0 whatever it finds; its findings are what it prints.
    linted = subprocess.run(java + [os.path.join(lib, "linter.jar")] + files, cwd=root, capture_output=True, text=True)
    findings = {}
    for line in (linted.stdout + linted.stderr).splitlines():
        if "): col: " in line:
            path = os.path.relpath(line.split("(", 1)[0], root)
            findings[path] = findings.get(path, "") + line + "\n"
        elif line.strip() and not findings:
            findings["(aslint)"] = line
    t.check(linted.returncode == 0, "aslint ran")
    report(t, "aslint finds nothing", findings)


def scripts_in(root, extension, interpreters):
    return [f for f in source_files(root)
            if f.endswith(extension) or
            (os.path.splitext(f)[1] == "" and first_line(root, f).startswith("#!") and
             any(word in first_line(root, f) for word in interpreters))]


def python(root, t):
    files = scripts_in(root, ".py", ("python",))
    run = subprocess.run(["flake8"] + files, cwd=root, capture_output=True, text=True)
    findings = {path: "\n".join(lines) for path, lines in findings_by_file(root, run.stdout, set(files), ()).items()}
    t.check(run.returncode in (0, 1) and not run.stderr.strip(), f"flake8 ran ({run.stderr.strip()[-300:]})")
    report(t, f"flake8 finds nothing ({len(files)} files)", findings)


def shell(root, t):
    files = scripts_in(root, ".sh", ("sh",))
    findings = {}
    for path in files:
        run = subprocess.run(["shellcheck", path], cwd=root, capture_output=True, text=True)
        if run.returncode != 0:
            findings[path] = run.stdout or run.stderr
    report(t, f"shellcheck finds nothing ({len(files)} files: {', '.join(files)})", findings)


ESLINT = "tests/style/javascript/node_modules/eslint/bin/eslint.js"
ESLINT_CONFIG = "tests/style/javascript/eslint.config.mjs"


def javascript(root, t):
    files = [f for f in source_files(root) if f.endswith((".js", ".mjs", ".cjs")) and f != ESLINT_CONFIG]
    if not os.path.exists(os.path.join(root, ESLINT)):
        t.check(False, f"ESLint is installed ({ESLINT}; scripts/install-deps --tests installs it)")
        return
    run = subprocess.run(["node", ESLINT, "--config", ESLINT_CONFIG, "--max-warnings", "0", "--format", "json"] +
                         files, cwd=root, capture_output=True, text=True)
    try:
        results = json.loads(run.stdout)
    except ValueError:
        results = []
    findings = {}
    for result in results:
        path = os.path.relpath(result["filePath"], root)
        for message in result["messages"]:
            findings.setdefault(path, "")
            findings[path] += f"{path}:{message.get('line')}:{message.get('column')}: {message['message']} " \
                              f"({message.get('ruleId')})\n"
    t.check(run.returncode in (0, 1) and results and not run.stderr.strip(),
            f"ESLint ran ({run.stderr.strip()[-300:]})")
    report(t, f"ESLint finds nothing ({len(files)} files: {', '.join(files)})", findings)


# scripts/ outside the table: what may name the shipped files is the table itself
# and what the user reads (the release's README.txt, npm's package files).
NAMED_ONCE_IN = {"scripts/shipping.py", "scripts/release-readme.txt", "scripts/bom/package.json",
                 "scripts/bom/package-lock.json"}


def shipped_names():
    """Each name the table holds, as a pattern that finds it as a whole name in a
    script's text: the shipped files' paths and names ({version} standing for any
    version, or for itself), the records and folders around them, and the
    package's platforms with their folders."""
    names = set()
    for row in shipping.SHIPPED:
        names |= {row.path, os.path.basename(row.path)} | set(row.archives.values())
    names |= {shipping.SUMS, shipping.UNSIGNED_SUMS, shipping.BUILT_FROM, shipping.SIGN_RECORD, shipping.UNPACKED}
    names |= {platform.name for platform in shipping.PLATFORMS if platform.folder}
    names |= {platform.folder for platform in shipping.PLATFORMS if platform.folder}
    patterns = [re.escape(name).replace(re.escape("{version}"), r"(?:\{version\}|[0-9][0-9.]*)") for name in names]
    # A name ends where no further part of a name follows it: LICENSE is not
    # LICENSE.md, nor windows-x86 windows-x86-64.
    found = [r"(?<![\w./-])(?:" + "|".join(sorted(patterns, key=len, reverse=True)) + r")(?![\w-]|\.\w)"]
    # The folders, common words, as names in the code only.
    found += [rf"""["']{re.escape(folder)}/?["']""" for folder in (shipping.SIGNED, shipping.RELEASE)]
    return [re.compile(pattern) for pattern in found]


def named_once(root, t):
    files = [f for f in source_files(root) if f.startswith("scripts/") and f not in NAMED_ONCE_IN]
    patterns = shipped_names()
    findings = {}
    for path in files:
        try:
            lines = open(os.path.join(root, path), encoding="utf-8").read().splitlines()
        except (OSError, UnicodeDecodeError):
            continue
        for number, line in enumerate(lines, 1):
            for pattern in patterns:
                for match in pattern.finditer(line):
                    findings.setdefault(path, []).append(f"{path}:{number}: names {match.group(0)}: take it from "
                                                         f"scripts/shipping.py")
    report(t, f"no script names what the table names ({len(files)} files)",
           {path: "\n".join(lines) for path, lines in findings.items()})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root")
    parser.add_argument("what", choices=["cpp-format", "cpp-tidy", "actionscript", "python", "shell", "javascript",
                                         "shipped-names"])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--target")
    parser.add_argument("--fix", action="store_true")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    t = Checks()
    if arguments.what == "cpp-format":
        cpp_format(root, arguments.fix, t)
    elif arguments.what == "cpp-tidy":
        cpp_tidy(root, os.path.abspath(arguments.build), arguments.target, t)
    elif arguments.what == "actionscript":
        actionscript(root, arguments.fix, t)
    elif arguments.what == "python":
        python(root, t)
    elif arguments.what == "javascript":
        javascript(root, t)
    elif arguments.what == "shipped-names":
        named_once(root, t)
    else:
        shell(root, t)
    if not arguments.fix:
        t.finish()


main()
