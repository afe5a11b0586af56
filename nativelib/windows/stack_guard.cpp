// The support that code built with -fstack-protector-strong calls on Windows: the
// guard value each protected frame copies below its buffers on entry and compares
// on return, and the routine it calls when the two differ. Each Windows
// deliverable links its own copy.
//
// GCC's support library seeds the guard with CryptAcquireContext from a
// constructor. In a DLL that constructor runs under the loader lock and loads a
// crypto provider there, and in the report program it would add ADVAPI32 to the
// imports. This seeds the guard the way the platform's own compilers seed their
// stack cookie, from the kernel's clocks and the process's identity, and ends the
// process the way they do when a guard was overwritten.
#include <windows.h>
#include <stdint.h>

namespace {

// The exit status Windows gives a process ended for an overwritten stack buffer.
const UINT stackBufferOverrun = 0xC0000409u;

// Before the seed runs, frames use this value; none of ours runs before it.
const uintptr_t unseededGuard = static_cast<uintptr_t>(0x2B992DDFA232ull);

}  // namespace

extern "C" {

// The compiler's code reads and calls these two by these names.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
uintptr_t __stack_chk_guard = unseededGuard;

// Ends the process at once: the stack of this thread can no longer be trusted, so
// no handler, destructor or exit routine may run on it. Windows 8 and later take
// interrupt 0x29 as a fail-fast request that no exception handler can intercept;
// older systems do not know it, and are asked to terminate the process.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
__attribute__((noreturn)) void __stack_chk_fail(void) {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
    }
    TerminateProcess(GetCurrentProcess(), stackBufferOverrun);
    for (;;) {
    }
}

}  // extern "C"

namespace {

// Runs with the other constructors, before main or DllMain. It takes the address
// of a local and so would itself be protected; it must not be, since it changes
// the guard its own frame would be checked against.
__attribute__((constructor, no_stack_protector)) void seedStackGuard() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t seed = (static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) ^
                    static_cast<uint64_t>(counter.QuadPart) ^
                    static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^ GetCurrentThreadId() ^
                    static_cast<uint64_t>(GetTickCount()) << 16 ^ reinterpret_cast<uintptr_t>(&counter);
    // On x86 the high half is folded into the 32 bits the guard has.
    uintptr_t guard = static_cast<uintptr_t>(seed ^ (seed >> 32));
    __stack_chk_guard = guard == 0 || guard == unseededGuard ? ~unseededGuard : guard;
}

}  // namespace
