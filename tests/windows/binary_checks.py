"""What every built Windows binary must be, read off the files themselves: machine,
imports, exports, system versions, manifest, version resource, stripped symbols,
size, no time stamp, and the hardening security scanners look for (the image's
characteristics, no section both writable and executable, no exception handler
registered on the stack on x86, functions with stack buffers checking a guard), the
header's checksum, and the Authenticode signature's place: none in the files the
build makes, one at the end of the file in the files make sign makes.
Usage: binary_checks.py DIST_DIR [--signed] (DIST_DIR holding windows-x86/ and
windows-x86-64/)."""
import os
import re
import struct
import subprocess
import sys

from checks import Checks

dist = sys.argv[1]
signed = sys.argv[2:] == ["--signed"]
t = Checks()
check = t.check


class PortableExecutable:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        d = self.data
        header = struct.unpack_from("<I", d, 0x3C)[0]
        assert d[header:header + 4] == b"PE\0\0"
        (self.machine, sections, self.time_stamp, self.symbol_table, self.symbol_count, optional_size, _) = \
            struct.unpack_from("<HHIIIHH", d, header + 4)
        optional = header + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        self.dll_characteristics = struct.unpack_from("<H", d, optional + 70)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", d, directories + 2 * 8)[0]
        # The security directory holds a file offset, not an address.
        self.certificates_offset, self.certificates_size = struct.unpack_from("<II", d, directories + 4 * 8)
        self.checksum_offset = optional + 64
        self.checksum = struct.unpack_from("<I", d, self.checksum_offset)[0]
        self.sections = []
        self.section_flags = {}
        table = optional + optional_size
        for i in range(sections):
            name, virtual_size, rva, raw_size, raw = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(virtual_size, raw_size), raw))
            self.section_flags[name.rstrip(b"\0").decode()] = struct.unpack_from("<I", d, table + 40 * i + 36)[0]

    def computed_checksum(self):
        """The image checksum as Windows computes it: 16-bit one's-complement sums
        of the file less the checksum field, plus the file's length."""
        d = self.data[:self.checksum_offset] + b"\0\0\0\0" + self.data[self.checksum_offset + 4:]
        d += b"\0" * (-len(d) % 2)
        total = 0
        for (word,) in struct.iter_unpack("<H", d):
            total += word
            total = (total & 0xFFFF) + (total >> 16)
        return total + len(self.data)

    def signature_faults(self):
        """What is wrong with the attribute certificate table, which must be the end
        of the file: one WIN_CERTIFICATE, revision 2.0, PKCS#7 signed data."""
        start, size = self.certificates_offset, self.certificates_size
        if not start or start + size != len(self.data) or start % 8:
            return [f"the table at {start}, {size} bytes, is not 8-aligned at the end of the {len(self.data)} bytes"]
        length, revision, kind = struct.unpack_from("<IHH", self.data, start)
        if (revision, kind) != (0x0200, 2) or length > size or length < 8:
            return [f"WIN_CERTIFICATE length {length}, revision {revision:#x}, type {kind}"]
        return []

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(rva)

    def resources(self):
        """{(type, id): bytes} of every resource, the first language of each."""
        found = {}
        if not self.resource_rva:
            return found
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield ident, target

        for kind, types in entries(0):
            for ident, names in entries(types & 0x7FFFFFFF):
                for _, language in entries(names & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + language)
                    start = self.offset(rva)
                    found.setdefault((kind, ident), self.data[start:start + size])
        return found


def objdump(arch):
    return "i686-w64-mingw32-objdump" if arch == "x86" else "x86_64-w64-mingw32-objdump"


def imports(text):
    """{dll: [names]} from objdump -p."""
    table, current = {}, None
    for line in text.splitlines():
        named = re.match(r"\s*DLL Name: (.+)", line)
        if named:
            current = named.group(1).strip()
            table[current] = []
        elif current and re.match(r"\s+[0-9a-f]+\s+\d+\s+\S+$", line):
            table[current].append(line.split()[-1])
        elif not line.strip():
            current = None if current and table[current] else current
    return table


def exports(text):
    section = text.split("[Ordinal/Name Pointer] Table")
    return re.findall(r"\[\s*\d+\] (\S+)", section[-1].split("\n\n")[0]) if len(section) > 1 else []


def protected_functions(disassembly):
    """How many functions compare the stack guard before they return and call the
    guard's failure routine when it differs. The routine is found by its fail-fast
    request (ecx = 2, interrupt 0x29): it is the nearest call target before it."""
    lines = disassembly.splitlines()
    calls = [re.search(r"\bcall\s+0x([0-9a-f]+)$", line) for line in lines]
    targets = sorted({int(c.group(1), 16) for c in calls if c})
    fail_fast = [int(line.split(":")[0], 16) for i, line in enumerate(lines)
                 if re.search(r"\bint\s+\$0x29", line) and i and re.search(r"mov\s+\$0x2,%ecx", lines[i - 1])]
    if len(fail_fast) != 1:
        return 0
    handler = max((t for t in targets if t <= fail_fast[0]), default=None)
    count = 0
    for i, c in enumerate(calls):
        # The check: the saved copy less the guard, and the call when they differ.
        if c and int(c.group(1), 16) == handler and i >= 2 and \
                re.search(r"\bsub\s", lines[i - 2]) and re.search(r"\bje\s", lines[i - 1]):
            count += 1
    return count


def utf16(text):
    return text.encode("utf-16-le")


machines = {"x86": 0x14C, "x86-64": 0x8664}
# The copyright line of LICENSE, which the version resources carry.
COPYRIGHT = next(line.strip() for line in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                            "LICENSE")) if line.startswith("Copyright "))
budgets = {("x86", "Tovrane.dll"): 32 * 1024, ("x86", "Lanroster.exe"): 64 * 1024,
           ("x86-64", "Tovrane.dll"): 64 * 1024, ("x86-64", "Lanroster.exe"): 64 * 1024}
# Only DLLs that Windows maps from its known set, never looked for beside the
# program, and the runtime's own DLL, which the runtime has loaded already.
allowed = {"Tovrane.dll": {"kernel32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "msvcrt.dll", "adobe air.dll"},
           "Lanroster.exe": {"kernel32.dll", "ws2_32.dll", "msvcrt.dll"}}
# Functions of ours that keep a buffer, or a local whose address goes out, on the
# stack: the three text queries, the known folder's and the registry read; the
# system folder's path, the address text and the socket library's record.
buffer_functions = {"Tovrane.dll": 5, "Lanroster.exe": 3}
DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA, NO_SEH, TERMINAL_SERVER_AWARE = 0x40, 0x100, 0x20, 0x400, 0x8000
WRITE, EXECUTE = 0x80000000, 0x20000000
manifest_id = {"Tovrane.dll": 2, "Lanroster.exe": 1}

for arch in ("x86", "x86-64"):
    for name in ("Tovrane.dll", "Lanroster.exe"):
        path = os.path.join(dist, f"windows-{arch}", name)
        label = f"{arch} {name}"
        if not os.path.exists(path):
            check(False, f"{label} exists")
            continue
        dump = subprocess.run([objdump(arch), "-p", path], capture_output=True, text=True).stdout
        pe = PortableExecutable(path)
        check(pe.machine == machines[arch], f"{label}: machine {arch}")
        imported = imports(dump)
        dlls = {dll.lower() for dll in imported}
        check(dlls == allowed[name], f"{label}: imports only {sorted(allowed[name])} (got {sorted(dlls)})")
        check(not any(re.search(r"libgcc|libstdc\+\+|winpthread", dll, re.I) for dll in dlls),
              f"{label}: no libgcc, libstdc++ or winpthread DLL")
        for field in ("MajorOSystemVersion", "MajorSubsystemVersion"):
            check(re.search(rf"{field}\s+6\n", dump) is not None, f"{label}: {field} 6")
        for field in ("MinorOSystemVersion", "MinorSubsystemVersion"):
            check(re.search(rf"{field}\s+0\n", dump) is not None, f"{label}: {field} 0")
        check(pe.symbol_table == 0 and pe.symbol_count == 0 and
              not any(s[0].startswith((".debug", "/")) for s in pe.sections), f"{label}: symbols stripped")
        resources = pe.resources()
        manifest = resources.get((24, manifest_id[name]), b"")
        check(b'level="asInvoker"' in manifest,
              f"{label}: manifest resource {manifest_id[name]} asks for asInvoker")
        version = resources.get((16, 1), b"")
        check(all(utf16(key) in version for key in ("FileVersion", "ProductVersion", "FileDescription")),
              f"{label}: version resource with file and product version and description")
        check(utf16("LegalCopyright") in version and utf16(COPYRIGHT) in version,
              f"{label}: version resource with the copyright of LICENSE ({COPYRIGHT})")
        size = os.path.getsize(path)
        check(size <= budgets[(arch, name)], f"{label}: {size} bytes within {budgets[(arch, name)]}")
        check(pe.time_stamp == 0, f"{label}: no time stamp in the header")
        check(pe.checksum == pe.computed_checksum(),
              f"{label}: the header's checksum {pe.checksum:#x} is the file's ({pe.computed_checksum():#x})")
        if signed:
            faults = pe.signature_faults()
            check(not faults, f"{label}: an Authenticode signature in the security directory at the file's end "
                              f"({faults})")
        else:
            check(pe.certificates_offset == 0 and pe.certificates_size == 0, f"{label}: unsigned, as built")

        wanted = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT}
        if arch == "x86-64":
            wanted["HIGH_ENTROPY_VA"] = HIGH_ENTROPY_VA
        else:
            wanted["NO_SEH"] = NO_SEH
        if name.endswith(".exe"):
            wanted["TERMINAL_SERVER_AWARE"] = TERMINAL_SERVER_AWARE
        for flag, bit in wanted.items():
            check(pe.dll_characteristics & bit, f"{label}: {flag}")
        both = [section for section, flags in pe.section_flags.items() if flags & WRITE and flags & EXECUTE]
        check(not both, f"{label}: no section both writable and executable ({both})")
        code = subprocess.run([objdump(arch), "-d", path], capture_output=True, text=True).stdout
        if arch == "x86":
            # An SEH frame is linked in through the thread's exception list at fs:0.
            check(re.search(r"%fs:(0x0)?\(|%fs:0x0\b", code) is None,
                  f"{label}: nothing registers an exception handler on the stack (no access to fs:0)")
        guarded = protected_functions(code)
        check(guarded >= buffer_functions[name],
              f"{label}: {guarded} functions check the stack guard "
              f"(at least the {buffer_functions[name]} with buffers)")
        if name == "Tovrane.dll":
            check(exports(dump) == ["AneWin32TovraneExtensionFinalizer", "AneWin32TovraneExtensionInitializer"],
                  f"{label}: exports exactly the initializer and the finalizer, undecorated")
            runtime = [v for k, v in imported.items() if k.lower() == "adobe air.dll"]
            check(runtime and sorted(runtime[0]) == ["FREGetObjectAsInt32", "FREGetObjectAsUTF8",
                                                     "FRENewObjectFromUTF8"],
                  f"{label}: imports the three runtime calls by name from Adobe AIR.dll")
        else:
            check(re.search(r"Subsystem\s+00000003", dump) is not None, f"{label}: console program")

t.finish()
