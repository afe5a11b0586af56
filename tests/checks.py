"""The named checks the script tests print, one line each, and their exit code."""
import os
import sys

SKIP = 77


def need_root(what):
    """A test that needs root: without it, skipped (exit code SKIP), or failed under
    CI=true, where nothing may be skipped. what says who needs it, as "X needs"."""
    if os.geteuid() != 0:
        if os.environ.get("CI") == "true":
            sys.exit(f"FAIL: {what} root under CI")
        print(f"SKIP: {what} root", file=sys.stderr)
        sys.exit(SKIP)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)

    def finish(self):
        print(f"{len(self.failures)} failed" if self.failures else "all passed")
        sys.exit(1 if self.failures else 0)
