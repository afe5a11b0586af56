// bare-calls: the floor the library's functions are measured against. It makes,
// COUNT times, only the Windows calls that the named function makes for those
// arguments, with the library's buffers and flags and no library or runtime objects
// around them, and prints how many failed; the time per call goes to standard error,
// as tovrane-call call --repeat gives it for the calls through the library.
//
//   bare-calls COUNT NAME [ARGUMENT...]
//
// An argument is int:N or str:TEXT, as tovrane-call takes them. A call that fails
// still counts: the library's does too. Exit codes: 0 done; 2 usage; 4 no function
// of that name.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

bool computerName(const wchar_t*, const wchar_t*, int) {
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD nameSize = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &nameSize) != 0;
}

bool executablePath(const wchar_t*, const wchar_t*, int) {
    WCHAR path[MAX_PATH];
    return GetModuleFileNameW(NULL, path, MAX_PATH) != 0;
}

bool specialFolder(const wchar_t*, const wchar_t*, int folder) {
    WCHAR path[MAX_PATH];
    return SHGetSpecialFolderPathW(NULL, path, folder, FALSE) != 0;
}

// The shell's path block freed, as the library frees it; the identifier read once,
// outside the loop, as the library's parsing is its own.
GUID knownFolderId;

bool knownFolder(const wchar_t*, const wchar_t*, int) {
    PWSTR path = NULL;
    HRESULT status = SHGetKnownFolderPath(knownFolderId, 0, NULL, &path);
    CoTaskMemFree(path);
    return status == S_OK;
}

// The 64-bit view only, which is all the library reads when the value is there.
bool registryRead(const wchar_t* keyPath, const wchar_t* valueName, int) {
    WCHAR value[4096];
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD valueType = REG_NONE;
    DWORD valueSize = sizeof value;
    LONG status =
        RegQueryValueExW(key, valueName, NULL, &valueType, reinterpret_cast<BYTE*>(value), &valueSize);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

const wchar_t* textArgument(int argumentCount, wchar_t** arguments, int index) {
    if (index >= argumentCount || wcsncmp(arguments[index], L"str:", 4) != 0) return L"";
    return arguments[index] + 4;
}

double nanosecondsPerCall(const LARGE_INTEGER& start, const LARGE_INTEGER& end, long calls) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1e9 /
           static_cast<double>(frequency.QuadPart) / static_cast<double>(calls);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    long repeat = argc >= 3 ? wcstol(argv[1], NULL, 10) : 0;
    if (repeat < 1) {
        fputs("usage: bare-calls COUNT NAME [int:N | str:TEXT]...\n", stderr);
        return 2;
    }
    const wchar_t* name = argv[2];
    bool (*call)(const wchar_t*, const wchar_t*, int) = NULL;
    if (wcscmp(name, L"getComputerName") == 0) call = computerName;
    if (wcscmp(name, L"getModuleFileName") == 0) call = executablePath;
    if (wcscmp(name, L"getSpecialFolder") == 0) call = specialFolder;
    if (wcscmp(name, L"readRegString") == 0) call = registryRead;
    if (wcscmp(name, L"getKnownFolder") == 0) call = knownFolder;
    if (call == NULL) {
        fwprintf(stderr, L"bare-calls: no function named %ls\n", name);
        return 4;
    }
    int argumentCount = argc - 3;
    wchar_t** arguments = argv + 3;
    int folder = argumentCount > 0 && wcsncmp(arguments[0], L"int:", 4) == 0
                     ? static_cast<int>(wcstol(arguments[0] + 4, NULL, 0))
                     : 0;
    const wchar_t* keyPath = textArgument(argumentCount, arguments, 0);
    const wchar_t* valueName = textArgument(argumentCount, arguments, 1);
    if (call == knownFolder && IIDFromString(keyPath, &knownFolderId) != S_OK) {
        fputs("bare-calls: getKnownFolder takes str:{identifier}\n", stderr);
        return 2;
    }
    long failures = 0;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (long i = 0; i < repeat; i++) {
        if (!call(keyPath, valueName, folder)) failures++;
    }
    QueryPerformanceCounter(&end);
    printf("{\"calls\":%ld,\"failures\":%ld}\n", repeat, failures);
    fprintf(stderr, "%.1f ns per call\n", nanosecondsPerCall(start, end, repeat));
    return 0;
}
