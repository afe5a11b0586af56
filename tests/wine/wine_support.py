"""The Wine prefix of one test run, never the user's own: a fresh one inside the
build tree, a copy of a prefix booted once, or one booted beforehand (the test
guest's), used as it stands; its wineserver started at the beginning and stopped at
the end."""
import argparse
import fcntl
import os
import re
import shutil
import subprocess
import sys

from checks import Checks  # noqa: F401

WINE_LIBRARY = "/usr/lib/wine"
# Each architecture's loader and the package that installs it. The x86 build runs
# through the 32-bit loader in a 64-bit prefix, as a 32-bit program on 64-bit Windows.
LOADERS = {"x86-64": ("wine64", "wine64"), "x86": ("wine32:i386", "wine")}
# Pristine prefixes, one per Wine loader and version, booted once and copied for
# each test: wineboot takes seconds of work, a copy a fraction of one. They are kept
# outside the clone where the machine lets them be, as the x86 tests' root tree is,
# so that the next clone on the machine boots none (NATIVELIB_WINE_PREFIXES names
# another folder); else in the clone's build/.
PRISTINE = os.environ.get("NATIVELIB_WINE_PREFIXES") or (
    "/var/cache/nativelib-wine-prefixes" if os.access("/var/cache", os.W_OK) else
    os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build",
                 "wine-prefixes"))


def test_arguments(description):
    """The Wine tests' command line: the cross build's folder, its architecture, and
    a prefix already booted to use as it stands (the test guest's) instead of a
    fresh one made in the build tree."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("build", help="the Windows cross build's folder")
    parser.add_argument("--arch", choices=sorted(LOADERS), default="x86-64")
    parser.add_argument("--prefix", help="a booted Wine prefix to run in")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    return args


def find_loader(arch):
    package, name = LOADERS[arch]
    listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout.split()
    for path in listed:
        if path.endswith("/" + name) and os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return os.path.join(WINE_LIBRARY, name)


class Prefix:
    def __init__(self, path, arch="x86-64", booted=None):
        self.booted = booted is not None
        self.path = os.path.abspath(booted or path)
        self.loader = find_loader(arch)
        # The 64-bit server serves both architectures' programs in a 64-bit prefix.
        self.server = os.path.join(os.path.dirname(self.loader), "wineserver64")
        if not os.access(self.server, os.X_OK):
            self.server = os.path.join(os.path.dirname(self.loader), "wineserver")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", LANG="C.UTF-8")

    def pristine(self):
        """A prefix booted once for this Wine, made first when there is none; the lock
        keeps two tests from making it at once."""
        version = subprocess.run([self.loader, "--version"], capture_output=True, text=True).stdout.strip()
        folder = os.path.join(PRISTINE, re.sub(r"[^A-Za-z0-9.-]", "_", f"{os.path.basename(self.loader)}-{version}"))
        os.makedirs(PRISTINE, exist_ok=True)
        with open(os.path.join(PRISTINE, "lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(folder, "ready")):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                env = dict(self.env, WINEPREFIX=os.path.join(folder, "prefix"))
                booted = subprocess.run([self.loader, "wineboot", "-i"], env=env, capture_output=True)
                subprocess.run([self.server, "-w"], env=env, capture_output=True)
                if booted.returncode != 0 or not os.path.isdir(os.path.join(folder, "prefix", "drive_c", "windows")):
                    return None, booted.stderr
                open(os.path.join(folder, "ready"), "w").close()
        return os.path.join(folder, "prefix"), b""

    def __enter__(self):
        why = b""
        if not self.booted:
            shutil.rmtree(self.path, ignore_errors=True)
            pristine, why = self.pristine()
            if pristine:
                shutil.copytree(pristine, self.path, symlinks=True)
        if not os.path.isdir(os.path.join(self.path, "drive_c", "windows")):
            print(f"FAIL: no booted Wine prefix at {self.path}:", why.decode()[-2000:], file=sys.stderr)
            sys.exit(1)
        self.start_server()
        return self

    def start_server(self, prefix_command=(), log=None):
        """A persistent server, with its services: otherwise every program run starts
        and stops one, which takes seconds. It outlives this call, so it must not hold
        this process's pipes. The Wine services it starts do the same, so the first
        program is run here. What the server writes (the protocol errors for which it
        ends a client) goes to the file log, appended, when one is named."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(log or os.devnull, "ab") as server_errors:
            subprocess.run(list(prefix_command) + [self.server, "-p"], env=self.env,
                           **dict(quiet, stderr=server_errors))
        subprocess.run(list(prefix_command) + [self.loader, "cmd", "/c", "exit"], env=self.env, **quiet)

    def stop_server(self, prefix_command=()):
        subprocess.run(list(prefix_command) + [self.server, "-k"], env=self.env, capture_output=True)
        subprocess.run(list(prefix_command) + [self.server, "-w"], env=self.env, capture_output=True)

    def __exit__(self, *exc):
        self.stop_server()

    def run(self, *args, prefix_command=(), environment=None, **kw):
        """Runs a Windows program; environment adds variables to the prefix's."""
        return subprocess.run(list(prefix_command) + [self.loader] + list(args),
                              env=dict(self.env, **(environment or {})), capture_output=True, **kw)

    def windows_path(self, unix_path):
        return self.run("winepath", "-w", unix_path, text=True).stdout.strip()

    def environment(self, name):
        return self.run("cmd", "/c", f"echo %{name}%", text=True).stdout.strip()
