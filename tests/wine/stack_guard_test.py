"""The stack guard's support under Wine (x86-64 here, x86 in the test guest), as the
Windows deliverables link it: each process gets a guard of its own, a function
that stays within its buffer returns, and one that overwrites the guard ends the
process with STATUS_STACK_BUFFER_OVERRUN before it returns (through the fail-fast
request where Windows offers it)."""
import os
import shutil

from wine_support import Checks, Prefix, test_arguments

arguments = test_arguments(__doc__)
work = os.path.join(arguments.build, "wine-stack-guard")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
probe = os.path.join(work, "stack-guard-probe.exe")
shutil.copy(os.path.join(arguments.build, "tests", "wine", "stack-guard-probe.exe"), probe)
t = Checks()

with Prefix(os.path.join(work, "prefix"), arguments.arch, arguments.prefix) as wine:
    guards = [wine.run(probe, "guard", text=True).stdout.strip() for _ in range(2)]
    t.check(all(guards) and int(guards[0], 16) != 0 and guards[0] != guards[1],
            f"each process is given a guard of its own ({guards})")
    within = wine.run(probe, "fill", "16", text=True)
    t.check(within.returncode == 0 and within.stdout == "filled x\nreturned\n",
            f"a function that stays within its buffer returns ({within.returncode}, {within.stdout!r})")
    # cmd reports the whole exit status, which the process's Unix status cuts to 8 bits.
    over = wine.run("cmd", "/v:on", "/c", f"{os.path.basename(probe)} fill 64 & echo status !errorlevel!",
                    cwd=work, text=True)
    # 32-bit Wine says fail-fast is available but does not implement it: the request
    # faults, and Wine's crash report names the instruction.
    fail_fast = "status -1073740791" in over.stdout or (
        "status -1073741819" in over.stdout and "int\t$0x29" in over.stdout)
    t.check("filled x" in over.stdout and "returned" not in over.stdout and fail_fast,
            "one that overwrites the guard ends before it returns: 0xC0000409, or under 32-bit Wine "
            f"a fault at the fail-fast request ({over.stdout[-300:]!r})")

t.finish()
