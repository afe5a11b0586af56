"""The extension's ActionScript API class, compiled by an ActionScript 3 compiler
with its full type checking, then run under Node against a stand-in for the
runtime's ExtensionContext that hands each call to tovrane-call, which loads the
x86-64 Tovrane.dll under Wine as the runtime does. The default implementation is
compiled and run too, with a stand-in for the player's Capabilities that names the
operating system: on Windows it is loaded only for an architecture the package
lacks, and says so. Usage: actionscript_test.py SOURCE_DIR WINDOWS_BUILD DIST_DIR."""
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from wine_support import Checks, Prefix

HERE = os.path.dirname(os.path.abspath(__file__))

source, build, dist = (os.path.abspath(path) for path in sys.argv[1:4])
compiler = os.path.join(HERE, "..", "..", "actionscript", "compiler", "node_modules", ".bin", "asnodec")
work = os.path.join(build, "actionscript")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
t = Checks()

if not os.access(compiler, os.X_OK):
    t.check(False, f"the ActionScript compiler is installed ({compiler}; scripts/install-deps --tests installs it)")
    t.finish()

descriptor = ElementTree.parse(os.path.join(dist, "extensions", "Tovrane.ane", "META-INF", "ANE",
                                            "extension.xml")).getroot()
extension_id = descriptor.find("{*}id").text


def compile_harness(name, folders):
    """The harness and the API class from the given source folders; a type error or
    any other complaint of the compiler fails the build."""
    arguments = [compiler, "-debug=true", "-warnings=true", f"-js-output={os.path.join(work, name)}"]
    arguments += [f"-source-path+={folder}" for folder in folders]
    arguments.append(os.path.join(HERE, "harness", "TovraneHarness.as"))
    built = subprocess.run(arguments, cwd=work, capture_output=True, text=True)
    t.check(built.returncode == 0, f"{name}: compiles with no error or warning" +
            ("" if built.returncode == 0 else f"\n{built.stdout[-3000:]}{built.stderr[-2000:]}"))
    return os.path.join(work, name, "bin", "js-debug", "index.js")


library = os.path.join(source, "actionscript")
native = compile_harness("native", [os.path.join(library, "common"), os.path.join(library, "windows"),
                                    os.path.join(HERE, "stand-in")])
default = compile_harness("default", [os.path.join(library, "common"), os.path.join(library, "default"),
                                      os.path.join(HERE, "stand-in")])

stage = os.path.join(work, "app")
os.makedirs(stage)
for path in ("nativelib/Tovrane.dll", "tools/tovrane-call/Adobe AIR.dll", "tools/tovrane-call/tovrane-call.exe",
             "tests/wine/registry-seed.exe", "tests/wine/known-folder-ids.exe"):
    shutil.copy(os.path.join(build, path), stage)
# An application whose DLL security software removed: the runtime makes the
# context, and no native call reaches a library.
without_library = os.path.join(work, "app-without-library")
shutil.copytree(stage, without_library, ignore=lambda folder, names: ["Tovrane.dll"])
log = os.path.join(work, "contexts.log")


def utf16(text):
    return (text.encode("utf-16-le") + b"\0\0").hex()


with Prefix(os.path.join(work, "prefix")) as wine:
    def drive(program, steps, known_id=extension_id, folder=stage, runtime="present", system="Windows 10"):
        """The harness's answers to the steps, with the stand-in knowing one ID and
        running tovrane-call in the folder, on the runtime or, runtime "absent",
        where the runtime's ExtensionContext is missing, on the operating system
        named."""
        open(log, "w").close()
        environment = dict(wine.env, TOVRANE_STAND_IN_EXTENSION_ID=known_id, TOVRANE_STAND_IN_LOG=log,
                           TOVRANE_STAND_IN_COMMAND=json.dumps([wine.loader, os.path.join(folder, "tovrane-call.exe")]),
                           TOVRANE_STAND_IN_FOLDER=folder, TOVRANE_STAND_IN_RUNTIME=runtime,
                           TOVRANE_STAND_IN_OS=system)
        run = subprocess.run(["node", program, json.dumps(steps)], env=environment, capture_output=True)
        if run.returncode != 0:
            print(run.stdout.decode(errors="replace")[-2000:], run.stderr.decode(errors="replace")[-2000:])
            return [("node failed", run.returncode)] * len(steps)
        return json.loads(run.stdout.decode("utf-8"))

    def seed(view, key, name, data):
        run = wine.run(os.path.join(stage, "registry-seed.exe"), view, key.encode().hex(), name.encode().hex(), "1",
                       utf16(data), cwd=stage)
        assert run.returncode == 0, run.stderr

    base = "SOFTWARE\\TovraneScript"
    seed("64", base, "Both", "sixty-four")
    seed("32", base, "Both", "thirty-two")
    seed("32", base, "Only32", "thirty-two only")
    seed("64", base + "\\Caf\u00e9", "\u65e5\u672c", "a\U0001F600b \u00e9")
    folders = {"APPDATA": wine.environment("APPDATA"), "LOCAL_APPDATA": wine.environment("LOCALAPPDATA"),
               "PROGRAM_FILES": wine.environment("ProgramFiles"), "WINDOWS": wine.environment("windir")}
    steps = [["isSupported"], ["getComputerName"], ["getModuleFileName"]]
    steps += [["CSIDL", name] for name in folders] + [["unsupportedReason"]]
    answers = drive(native, steps)
    constants = dict(zip(folders, answers[3:3 + len(folders)]))
    steps = [["getSpecialFolder", constants[name]] for name in folders]
    steps += [["getSpecialFolder", 0x7777], ["readRegString", base, "Both"], ["readRegString", base, "Only32"],
              ["readRegString", base, "Missing"], ["readRegString", base + "\\Caf\u00e9", "\u65e5\u672c"],
              ["readRegString", None, "Both"], ["dispose"], ["getComputerName"], ["dispose"]]
    more = drive(native, steps)
    created_and_disposed = open(log).read().split("\n")

    t.check(answers[0] is True and answers[-1] == "",
            f"isSupported: the context opens with the descriptor's extension ID and the library answers, with no "
            f"reason against it ({answers[-1]!r})")
    t.check(answers[1] == wine.environment("COMPUTERNAME"), f"the computer name ({answers[1]!r})")
    t.check(answers[2] == wine.windows_path(os.path.join(stage, "tovrane-call.exe")),
            f"the executable's path, the host's and not the library's ({answers[2]!r})")
    for (name, expected), answer in zip(folders.items(), more):
        t.check(isinstance(answer, str) and answer.lower() == expected.lower() and answer,
                f"getSpecialFolder(CSIDL.{name}) is {expected} (got {answer!r})")
    unknown, both, only32, missing, unicode, null_key, _, again, _ = more[len(folders):]
    t.check(unknown == "", "an unknown folder gives an empty string")
    t.check(both == "sixty-four", "readRegString: the 64-bit view first")
    t.check(only32 == "thirty-two only", "readRegString: the 32-bit view when the 64-bit one has no value")
    t.check(missing is None, "readRegString: null when neither view has the value")
    t.check(unicode == "a\U0001F600b \u00e9", f"readRegString: Unicode key, name and value ({unicode!r})")
    t.check(null_key is None, "readRegString: null for a null key path")
    t.check(again == answers[1], "after dispose the next call opens a new context and answers")
    t.check([line.split(" ")[0] for line in created_and_disposed if line.startswith(("create", "dispose"))] ==
            ["create", "dispose", "create", "dispose"],
            f"one context per use until dispose, each disposed of once ({created_and_disposed})")
    t.check(created_and_disposed[0] == f"create {extension_id} null", "the context is asked for by the extension's ID")

    # Every constant of KnownFolder and KnownFolderFlag is the identifier or the bit
    # Windows' own headers define, as the C++ side compiles them; the class asks the
    # library for a folder, with flags or without, as the shell answers.
    windows = json.loads(wine.run(os.path.join(stage, "known-folder-ids.exe")).stdout or "{}")
    constants = [["KnownFolder", name] for name in windows.get("folders", {})]
    constants += [["KnownFolderFlag", name] for name in windows.get("flags", {})]
    got = dict(zip([name for _, name in constants], drive(native, constants)))
    expected = dict(windows.get("folders", {}), **windows.get("flags", {}))
    t.check(len(expected) == 25 and got == expected,
            f"KnownFolder's 21 identifiers and KnownFolderFlag's 4 bits are Windows' own "
            f"({ {name: value for name, value in got.items() if value != expected.get(name)} })")
    downloads = windows.get("folders", {}).get("DOWNLOADS", "")
    shell = wine.run(os.path.join(stage, "tovrane-call.exe"), "known-folders", cwd=stage,
                     input=f"{downloads}\t0\n".encode())
    shell_downloads = json.loads(shell.stdout.decode() or '[null, null]')[1]
    answers = drive(native, [["getKnownFolder", downloads], ["getKnownFolder", downloads.lower(), 0],
                             ["getKnownFolder", downloads, windows.get("flags", {}).get("DEFAULT_PATH", 0)],
                             ["getKnownFolder", "{" + downloads[1:-1] + " }"]])
    t.check(shell_downloads and answers[:3] == [shell_downloads] * 3 and answers[3] == "",
            f"getKnownFolder(KnownFolder.DOWNLOADS) is the shell's {shell_downloads!r}, with flags and in "
            f"lower case too, and \"\" for an identifier not in its form ({answers})")
    # Each way the extension can fail: isSupported false, the reason that names it,
    # every member's failure answer, and nothing thrown.
    failing = [["isSupported"], ["unsupportedReason"], ["getComputerName"], ["getModuleFileName"],
               ["getSpecialFolder", 0x1A], ["getKnownFolder", "{374DE290-123F-4565-9164-39C4925E467B}"],
               ["readRegString", base, "Both"], ["dispose"]]
    FAILURES = [
        ("a context that cannot be created", native, {"known_id": "some.other.extension"},
         f"The AIR runtime does not know the extension {extension_id}: list it in the application descriptor's "
         f"<extensions> as <extensionID>{extension_id}</extensionID>; when it is listed, the runtime could not find "
         f"or run the extension's initializer in Tovrane.dll: package the application again with Tovrane.ane."),
        ("a context whose native library did not load", native, {"folder": without_library},
         "The extension's native library did not answer (ArgumentError: Error #3500: The extension context does "
         "not have a method with the name getModuleFileName.): Windows may have refused to load Tovrane.dll "
         "(security software blocked or quarantined it, or a DLL it needs is missing), or the application's copy "
         "of the package is damaged: check the security software's log, and package the application again with "
         "Tovrane.ane."),
        ("code that does not run on the runtime", native, {"runtime": "absent"},
         "Tovrane is not running on the AIR runtime, which alone has the extension API"),
        ("the default implementation on Linux", default, {"system": "Linux 6.1"},
         "Tovrane has no native library on this platform: it answers only in Windows applications"),
        ("the default implementation on macOS", default, {"system": "Mac OS 14.2"},
         "Tovrane has no native library on this platform: it answers only in Windows applications"),
        ("the default implementation on Windows, for an architecture the package lacks", default,
         {"system": "Windows 10"},
         "Tovrane has no native library for this application's architecture: on Windows the AIR runtime loads "
         "this default implementation only when the package lacks the platform of the application's architecture "
         "(Windows-x86 for a 32-bit application, Windows-x86-64 for a 64-bit one): package the application with "
         "Tovrane.ane, which carries both."),
    ]
    for what, program, options, reason in FAILURES:
        got = drive(program, failing, **options)
        contexts = [line.split(" ")[0] for line in open(log).read().split("\n") if line]
        t.check(len(got) == len(failing) and got[0] is False and isinstance(got[1], str) and reason in got[1] and
                got[2:] == ["", "", "", "", None, None],
                f"{what}: isSupported false, the reason, empty strings and null, nothing thrown ({got})")
        if what == "a context whose native library did not load":
            t.check(contexts == ["create", "call", "dispose"],
                    f"{what}: one context, one call that checks it, none after it, disposed of ({contexts})")
    t.check(drive(default, [["EXTENSION_ID"]]) == [extension_id], "the default implementation: the same extension ID")

t.finish()
