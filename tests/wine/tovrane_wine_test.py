"""Tovrane.dll against real Windows APIs under Wine, loaded by tovrane-call as the
runtime loads it, with the runtime double beside it: the x86-64 build here, the x86
build as a 32-bit process in the test guest's WoW64 prefix."""
import json
import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

from wine_support import Checks, Prefix, test_arguments

arguments = test_arguments(__doc__)
arch = arguments.arch
build = arguments.build
work = os.path.join(build, "wine-tovrane")
stage = os.path.join(work, "app")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(stage)
for path in ("nativelib/Tovrane.dll", "tools/tovrane-call/Adobe AIR.dll", "tools/tovrane-call/tovrane-call.exe",
             "tests/wine/registry-seed.exe", "tests/wine/known-folder-ids.exe"):
    shutil.copy(os.path.join(build, path), stage)
host = os.path.join(stage, "tovrane-call.exe")
seed_tool = os.path.join(stage, "registry-seed.exe")
t = Checks()


def hexed(text):
    return text.encode("utf-8").hex()


def utf16(text, terminated=True):
    return (text.encode("utf-16-le") + (b"\0\0" if terminated else b"")).hex()


with Prefix(os.path.join(work, "prefix"), arguments.arch, arguments.prefix) as wine:
    # Each Wine process costs seconds in the guest's emulator, so the calls go to
    # one tovrane-call each, as an application makes its calls through one context.
    # Every call is made twice, by a runtime that gives a text's length without the
    # zero byte that ends it, as runtimes in use do, and by one that counts it, as
    # the runtime's reference says; the answers must be the same (checked at the end).
    LENGTH_WAYS = ([], ["--length-with-zero"])
    differences = []

    def both_ways(command, requests, lines, read, program=host):
        """The answers of a run of command over lines, in order, the same whichever
        way the runtime counts; a failed run answers ("failed", exit code, standard
        error) for each. The two runs go side by side: each is mostly Wine starting."""
        answers = []
        with ThreadPoolExecutor(len(LENGTH_WAYS)) as runs:
            done = list(runs.map(lambda way: wine.run(program, *way, command, input=lines, cwd=stage),
                                 LENGTH_WAYS))
        for run in done:
            printed = run.stdout.decode("utf-8").splitlines()
            if run.returncode != 0 or run.stderr or len(printed) != len(requests):
                answers.append([("failed", run.returncode, run.stderr.decode(errors="replace"))] * len(requests))
            else:
                answers.append([read(line) for line in printed])
        differences.extend((request, *answered) for request, *answered in zip(requests, *answers)
                           if answered.count(answered[0]) != len(answered))
        return answers[0]

    def calls(*requests, program=host):
        """The answers of the calls, each asked for as a (name, argument...) tuple."""
        lines = "".join("\t".join(request) + "\n" for request in requests).encode("utf-8")
        return both_ways("calls", requests, lines, json.loads, program)

    def seed_all(values):
        """Stores each (view, key, name, type, data as hex) in the registry."""
        lines = "".join(f"{view} {hexed(key)} {hexed(name) or '-'} {kind} {data or '-'}\n"
                        for view, key, name, kind, data in values).encode()
        run = wine.run(seed_tool, "-", input=lines, cwd=stage)
        assert run.returncode == 0, run.stderr

    # The table, two contexts, load and unload.
    listed = wine.run(host, "list", cwd=stage)
    t.check(listed.returncode == 0 and listed.stderr == b"", "the library loads, lists and unloads cleanly")
    contexts = json.loads(listed.stdout)["contexts"]
    first, second = contexts
    names = [f["name"] for f in first["functions"]]
    t.check(first["count"] == 5 and names == ["getSpecialFolder", "readRegString", "getComputerName",
                                              "getModuleFileName", "getKnownFolder"], "five entries in table order")
    t.check(all(f["function_data"] is None for f in first["functions"]), "no function data")
    t.check(second["functions"] == first["functions"] and second["table"] != first["table"],
            "a second context gets a table of its own with the same entries")

    # An answer that cannot reach standard output whole is no answer.
    with open("/dev/full", "wb") as full:
        unwritten = subprocess.run([wine.loader, host, "list"], env=wine.env, cwd=stage, stdout=full,
                                   stderr=subprocess.PIPE)
    t.check(unwritten.returncode == 6 and b"standard output could not be written" in unwritten.stderr,
            f"standard output on a full disk: exit 6 and the message ({unwritten.returncode}, "
            f"{unwritten.stderr[-200:]!r})")

    # A malformed argument or line is refused with the usage exit code, naming it,
    # never read as some other call. The parsing is the same source on both
    # architectures, so each Wine start in the guest's emulator is spared for the
    # library's own tests: here only.
    if arguments.arch == "x86-64":
        too_many = "\t".join(["getComputerName"] + ["null"] * 16) + "\n"
        long_line = "getComputerName\tstr:" + "x" * ((1 << 17) - len("getComputerName\tstr:")) + "\n"
        REFUSED = [
            ("int: that is not a number", ["call", "getSpecialFolder", "int:abc"], None, "not an argument: int:abc"),
            ("int: past 32 bits", ["call", "getSpecialFolder", "int:0xFFFFFFFF"], None, "not an argument: int:0xF"),
            ("int: one past the largest", ["call", "getSpecialFolder", "int:2147483648"], None, "not an argument"),
            ("int: one below the least", ["call", "getSpecialFolder", "int:-2147483649"], None, "not an argument"),
            ("int: with a blank", ["call", "getSpecialFolder", "int: 26"], None, "not an argument"),
            ("int: with a tail", ["call", "getSpecialFolder", "int:26x"], None, "not an argument"),
            ("a count that is not a number", ["call", "--repeat", "5x", "getComputerName"], None, "usage:"),
            ("no threads", ["stress", "0", "10", "SOFTWARE", "x"], None, "usage:"),
            ("a line of 17 fields", ["calls"], too_many, "line 1 has more than 16 fields"),
            ("a line of 131,072 bytes", ["calls"], long_line, "line 1 is longer than 131071 bytes"),
        ]
        for what, words, given, message in REFUSED:
            run = wine.run(host, *words, input=(given or "").encode(), cwd=stage)
            said = run.stderr.decode(errors="replace")
            t.check(run.returncode == 2 and message in said and run.stdout == b"",
                    f"tovrane-call refuses {what} with exit code 2 ({run.returncode}, {said.strip()[:120]!r})")
        # The limits themselves are taken: 16 fields, 131,071 bytes, the ends of the range.
        edges = calls(("getComputerName",) + ("null",) * 15, ("getSpecialFolder", "int:-2147483648"),
                      ("getSpecialFolder", "int:0x7FFFFFFF"), ("getComputerName", "str:" + "x" * 131051))
        t.check(all(isinstance(answer, str) for answer in edges) and edges[0] and edges[0] == edges[3],
                f"tovrane-call takes 16 fields, a line of 131,071 bytes and int:-2147483648 to 0x7FFFFFFF "
                f"({str(edges)[:200]})")

    # What Windows reports by other routes: its environment and its paths.
    environment = {}
    for line in wine.run("cmd", "/c", "set", text=True).stdout.splitlines():
        variable, _, value = line.partition("=")
        environment[variable.upper()] = value
    host_path, work_path = wine.run("winepath", "-w", host, work, text=True).stdout.splitlines()

    # From a folder whose Windows path is longer than the 260-unit first buffer:
    # the whole path, not its first 259 units and not what follows the buffer.
    deep = os.path.join(work, "long", *["a-folder-with-a-long-name-" + "x" * 34] * 6, "\u00e9t\u00e9")
    os.makedirs(deep)
    for name in os.listdir(stage):
        shutil.copy(os.path.join(stage, name), deep)
    deep_host = os.path.join(deep, "tovrane-call.exe")
    # winepath itself cuts at 260, so the expected path is built from a short one.
    expected = work_path + "\\" + os.path.relpath(deep_host, work).replace("/", "\\")
    [answer] = calls(("getModuleFileName",), program=deep_host)
    t.check(len(expected) > 260 and answer == expected,
            f"the whole path of an executable {len(expected)} characters deep" +
            ("" if answer == expected else f" (got {str(answer)[:300]!r})"))

    windir = environment.get("WINDIR", "")
    folders = {0x1A: environment.get("APPDATA"), 0x1C: environment.get("LOCALAPPDATA"), 0x24: windir,
               0x25: windir + "\\system32", 0x26: environment.get("PROGRAMFILES"),
               0x28: environment.get("USERPROFILE")}
    cases = [
        ("computer name", ("getComputerName",), environment.get("COMPUTERNAME")),
        ("computer name ignores arguments", ("getComputerName", "int:1", "str:x"), environment.get("COMPUTERNAME")),
        ("the host executable's full path", ("getModuleFileName",), host_path),
        ("an unknown folder gives an empty string", ("getSpecialFolder", "int:0x7777"), ""),
        ("no argument gives an empty string", ("getSpecialFolder",), ""),
        ("a string argument gives an empty string", ("getSpecialFolder", "str:26"), ""),
        ("extra arguments change nothing", ("getSpecialFolder", "int:0x1A", "null"), folders[0x1A]),
    ] + [(f"special folder 0x{csidl:02X} is {folder}", ("getSpecialFolder", f"int:{csidl}"), folder)
         for csidl, folder in folders.items()]
    answers = calls(*[request for _, request, _ in cases])
    for (name, request, expected), answer in zip(cases, answers):
        # Windows' paths may differ from its environment's in case only.
        same = answer == expected or (request[0] == "getSpecialFolder" and isinstance(answer, str) and
                                      isinstance(expected, str) and answer.lower() == expected.lower())
        t.check(expected is not None and same, name + ("" if same else f" (got {answer!r})"))
    if arguments.arch == "x86":
        [answer] = calls(("getSpecialFolder", "int:0x26"))
        t.check(str(answer).endswith(" (x86)"),
                "a 32-bit process on 64-bit Windows: its Program Files folder is the x86 one")

    # Known folders: the library's answer and the shell's own, asked in the same
    # process, for every folder KnownFolder names (as Windows' headers define
    # them), in upper and lower case, and with KF_FLAG_DONT_VERIFY, which gives a
    # folder that does not exist yet (Wine makes no Public\Downloads) where the
    # plain call fails.
    windows = json.loads(wine.run(os.path.join(stage, "known-folder-ids.exe")).stdout)
    folders, flag = windows["folders"], windows["flags"]

    def known(asked):
        """For each (identifier, flags): (the library's answer, the shell's path or
        None, the shell's result code)."""
        lines = "".join(f"{folder_id}\t{bits}\n" for folder_id, bits in asked).encode()
        return both_ways("known-folders", asked, lines, lambda line: tuple(json.loads(line)))

    upper = known([(folder_id, 0) for folder_id in folders.values()])
    lower = known([(folder_id.lower(), 0) for folder_id in folders.values()])
    unverified = known([(folder_id, flag["DONT_VERIFY"]) for folder_id in folders.values()])
    for (name, folder_id), plain, small, loose in zip(folders.items(), upper, lower, unverified):
        same = plain[0] == (plain[1] or "") and small[0] == plain[0] and loose[0] == (loose[1] or "")
        t.check(same, f"getKnownFolder(KnownFolder.{name}) is the shell's answer, in lower case too and with "
                      f"DONT_VERIFY ({plain}, {small[0]!r}, {loose})")
    answered = [name for name, plain in zip(folders, upper) if plain[0]]
    t.check(len(answered) >= 12, f"a dozen folders or more have a path ({answered})")
    changed = [name for name, plain, loose in zip(folders, upper, unverified) if plain[0] != loose[0]]
    t.check(changed, f"a flag changes the answer as it changes the shell's: {changed} with DONT_VERIFY")
    downloads = folders["DOWNLOADS"]
    default_downloads = upper[list(folders).index("DOWNLOADS")][0]

    # Downloads, moved by the user: the new place, and with KF_FLAG_DEFAULT_PATH the
    # default one, as the shell answers; then moved to a folder deeper than 259
    # characters, answered as the shell answers.
    shell_folders = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"

    def move_downloads(windows_path):
        os.makedirs(os.path.join(wine.path, "drive_c", *windows_path.split("\\")[1:]), exist_ok=True)
        moved = wine.run("reg", "add", shell_folders, "/v", downloads, "/t", "REG_EXPAND_SZ", "/d", windows_path,
                         "/f")
        return moved.returncode == 0

    moved_to = "C:\\moved\\Downloads"
    answers = known([(downloads, 0), (downloads, flag["DEFAULT_PATH"])]) if move_downloads(moved_to) else []
    t.check(answers == [(moved_to, moved_to, 0), (default_downloads, default_downloads, 0)],
            f"Downloads moved to {moved_to}: answered there, and with DEFAULT_PATH at its default place, as the "
            f"shell answers ({answers})")
    deep_to = "C:\\deep" + "\\a-folder-with-a-long-name-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" * 6
    answers = known([(downloads, 0)]) if move_downloads(deep_to) else []
    t.check(len(deep_to) > 259 and answers and answers[0][0] == (answers[0][1] or ""),
            f"Downloads moved {len(deep_to)} characters deep: answered as the shell answers, "
            f"{'the whole path' if answers and answers[0][0] == deep_to else 'its default place (Wine)'} "
            f"({answers})")

    # What is not exactly a known folder's identifier in registry form, an unknown
    # one, and arguments of the wrong types: each gives "".
    zero_inside = (downloads[:15] + "\0" + downloads[16:]).encode().hex()
    MALFORMED = [("a blank before", [f"str: {downloads}"]), ("a blank after", [f"str:{downloads} "]),
                 ("no braces", [f"str:{downloads[1:-1]}"]), ("37 characters", [f"str:{downloads[:36]}}}"]),
                 ("39 characters", [f"str:{downloads[:37]}B}}"]),
                 ("a digit not hexadecimal", [f"str:{downloads[:36]}G}}"]),
                 ("a zero byte inside", [f"hex:{zero_inside}"]),
                 ("an unknown identifier", ["str:{00000000-0000-0000-0000-000000000001}"]),
                 ("a number", ["int:5"]), ("null", ["null"]), ("no argument", []),
                 ("flags that are a string", [f"str:{downloads}", "str:0"]),
                 ("flags that are null", [f"str:{downloads}", "null"])]
    answers = calls(*[("getKnownFolder", *words) for _, words in MALFORMED])
    for (what, _), answer in zip(MALFORMED, answers):
        t.check(answer == "", f"getKnownFolder: {what} gives \"\"" + ("" if answer == "" else f" (got {answer!r})"))

    # The registry reader against the prefix's registry, seeded in both views.
    base = "SOFTWARE\\TovraneTest"
    seed_all([
        ("64", base, "Both", 1, utf16("sixty-four")),
        ("32", base, "Both", 1, utf16("thirty-two")),
        ("32", base, "Only32", 1, utf16("thirty-two only")),
        ("32", base + "\\Key32", "Name", 1, utf16("key only in 32")),
        ("64", base, "Empty", 1, utf16("")),
        ("32", base, "Empty", 1, utf16("not read")),
        ("64", base, "Multi", 7, utf16("first\0second\0")),
        ("64", base, "Expand", 2, utf16("%SystemRoot%\\x")),
        ("64", base, "Dword0", 4, "00000000"),
        ("64", base, "Fits", 1, utf16("x" * 4095)),
        ("64", base, "TooLong", 1, utf16("y" * 4096)),
        ("32", base, "TooLong", 1, utf16("short")),
        ("64", base, "TooLongBoth", 1, utf16("y" * 4096)),
        ("32", base, "TooLongBoth", 1, utf16("z" * 4096)),
        ("64", base, "", 1, utf16("default value")),
        ("32", base + "\\Caf\u00e9", "\u65e5\u672c", 1, utf16("a\U0001F600b \u00e9")),
    ])
    cases = [
        ("64 over 32", [f"str:{base}", "str:Both"], "sixty-four"),
        ("only in 32", [f"str:{base}", "str:Only32"], "thirty-two only"),
        ("key only in 32", [f"str:{base}\\Key32", "str:Name"], "key only in 32"),
        ("empty string in 64 is an answer", [f"str:{base}", "str:Empty"], ""),
        ("in neither view", [f"str:{base}", "str:Missing"], None),
        ("key in neither view", [f"str:{base}\\Missing", "str:Both"], None),
        ("REG_MULTI_SZ gives its first string", [f"str:{base}", "str:Multi"], "first"),
        ("REG_EXPAND_SZ unexpanded", [f"str:{base}", "str:Expand"], "%SystemRoot%\\x"),
        ("REG_DWORD 0 is an empty string", [f"str:{base}", "str:Dword0"], ""),
        ("4095 characters whole", [f"str:{base}", "str:Fits"], "x" * 4095),
        ("4096 characters fall through to 32", [f"str:{base}", "str:TooLong"], "short"),
        ("4096 characters in both views", [f"str:{base}", "str:TooLongBoth"], None),
        ("empty value name is the default value", [f"str:{base}", "str:"], "default value"),
        ("non-ASCII key, name and value", [f"hex:{hexed(base + chr(92) + 'Caf' + chr(0xe9))}",
                                           f"hex:{hexed(chr(0x65e5) + chr(0x672c))}"], "a\U0001F600b \u00e9"),
        ("key path not UTF-8", ["hex:534f4654c328", "str:Both"], None),
        ("one argument", [f"str:{base}"], None),
        ("number argument", ["int:5", "str:Both"], None),
        ("third argument ignored", [f"str:{base}", "str:Both", "str:x"], "sixty-four"),
    ]
    answers = calls(*[("readRegString", *arguments) for _, arguments, _ in cases])
    for (name, arguments, expected), answer in zip(cases, answers):
        t.check(answer == expected, f"readRegString: {name}" +
                ("" if answer == expected else f" (got {str(answer)[:80]!r})"))

    # Eight threads through one context, each calling every function 500 times
    # after a warm-up, every answer against the single-threaded one. The measured
    # round makes 4,000 calls of each function, enough that a heap block kept per
    # call grows private memory well past the allowance: a planted 1-byte leak grew
    # it by 248 KiB (x86-64) and 152 KiB (x86) against 44 KiB without it
    # (docs/testing.md). TOVRANE_STRESS_CALLS sets a longer run.
    stressed = wine.run(host, "stress", "8", os.environ.get("TOVRANE_STRESS_CALLS", "500"), base, "Both",
                        cwd=stage)
    t.check(stressed.returncode == 0 and stressed.stderr == b"", "the threaded run completes")
    figures = json.loads(stressed.stdout) if stressed.returncode == 0 else {}
    print(f"  {figures}")
    t.check(figures.get("mismatches") == 0, "eight threads: every answer equals the single-threaded one")
    growth = figures.get("private_after", 1 << 30) - figures.get("private_before", 0)
    t.check(growth <= 64 * 1024, f"private memory grows by at most 64 KiB over the measured round ({growth} bytes)")

    # 20,000 calls of getKnownFolder alone, the shell's block freed after each: the
    # emulator's guest spares them, the x86 build's calls being the same source.
    if arch == "x86-64":
        stressed = wine.run(host, "stress", "8", "2500", base, "Both", "getKnownFolder", cwd=stage)
        figures = json.loads(stressed.stdout) if stressed.returncode == 0 else {}
        growth = figures.get("private_after", 1 << 30) - figures.get("private_before", 0)
        print(f"  {figures}")
        t.check(figures.get("mismatches") == 0 and growth <= 64 * 1024,
                f"20,000 calls of getKnownFolder on eight threads: the single-threaded answer each time, private "
                f"memory up by at most 64 KiB ({growth} bytes)")

    t.check(not differences, f"every call answered the same whichever way the runtime counts a text's length "
                             f"({str(differences)[:400]})")

t.finish()
