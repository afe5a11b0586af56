// tovrane-call: loads Tovrane.dll the way the AIR runtime does (LoadLibrary, the
// initializer by name, a context, its function table) and lists the table or calls
// one named function, printing the answer as one JSON value. Its runtime is the
// double built as "Adobe AIR.dll" beside it.
//
//   tovrane-call [--library PATH] [--length-with-zero] list
//   tovrane-call [--library PATH] [--length-with-zero] call [--repeat COUNT] NAME [ARGUMENT...]
//   tovrane-call [--library PATH] [--length-with-zero] calls
//   tovrane-call [--library PATH] [--length-with-zero] known-folders
//   tovrane-call [--library PATH] [--length-with-zero] stress THREADS COUNT KEY_PATH VALUE_NAME [NAME]
//
// --length-with-zero: the runtime double counts the zero byte that ends a text in
// the length that FREGetObjectAsUTF8 gives, as the runtime's reference says; without
// it, it does not, as runtimes in use do.
//
// call makes one call, or COUNT calls with --repeat, and prints the last answer;
// with --repeat the time per call goes to standard error (the benchmark compares
// it with the bare Windows calls of bench/bare_calls.cpp).
//
// calls reads calls from standard input, one a line, the name and the arguments
// separated by tabs (UTF-8), makes them one after the other through one context,
// as an application does, and prints each answer on a line of its own.
//
// known-folders reads lines of a known folder's identifier and flags, separated by
// a tab, asks getKnownFolder for each through one context and the shell itself
// (SHGetKnownFolderPath) in the same process, and prints for each a JSON array:
// the library's answer, the shell's path or null, and the shell's result code.
//
// stress calls every function of the table, or only the one named NAME, COUNT
// times on each of THREADS threads through one context (getSpecialFolder with
// CSIDL_APPDATA, readRegString with the key and value given, getKnownFolder with
// the Downloads folder, any other with no argument), after a warm-up round of at
// most 1000, and prints as JSON how many answers of both rounds differed from the
// single-threaded ones and the process's private bytes before and after the
// measured round.
//
// An argument is int:N (a whole number from -2147483648 to 2147483647, in decimal or
// 0x hex), str:TEXT, hex:BYTES (the UTF-8 bytes of a text, in hex) or null. A line
// of calls holds at most 16 fields and 131,071 bytes. Anything else is refused with
// exit code 2, naming what it refused, rather than answering another question.
// Exit codes: 0 done; 2 usage, or no memory for the arguments; 3 the library
// could not be loaded or lacks an entry point; 4 no function of that name; 5 a
// stress thread could not be started; 6 standard output could not be written.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "air_runtime_double.h"

namespace {

// What the runtime keeps of a loaded extension.
struct Extension {
    HMODULE module;
    void* extensionData;
    FREContextInitializer contextInitializer;
    FREContextFinalizer contextFinalizer;
    FREFinalizer finalizer;
};

int usage() {
    fputs(
        "usage: tovrane-call [--library PATH] [--length-with-zero] list\n"
        "       tovrane-call [...] call [--repeat COUNT] NAME [int:N | str:TEXT | hex:BYTES | null]...\n"
        "       tovrane-call [...] calls < NAME<TAB>ARGUMENT... lines\n"
        "       tovrane-call [...] known-folders < ID<TAB>FLAGS lines\n"
        "       tovrane-call [...] stress THREADS COUNT KEY_PATH VALUE_NAME [NAME]\n",
        stderr);
    return 2;
}

// UTF-8 of a command-line argument, in a heap block the caller frees.
char* toUtf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    // Zeroed, so that the text ends within the block whatever the conversion writes.
    char* utf8 = static_cast<char*>(calloc(size > 0 ? size : 1, 1));
    if (utf8 == NULL) return NULL;
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
    return utf8;
}

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A whole number in decimal or 0x hex, with an optional sign, within [least, most]
// and with nothing after it; false for anything else. wcstol's long is 32 bits on
// Windows and saturates, so the number is read in 64 bits and its range checked.
bool parseWhole(const wchar_t* text, long long least, long long most, long long* value) {
    const wchar_t* digits = text[0] == L'-' || text[0] == L'+' ? text + 1 : text;
    bool hex = digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X');
    const wchar_t* first = hex ? digits + 2 : digits;
    if (!(hex ? iswxdigit(first[0]) : iswdigit(first[0]))) return false;  // no blanks, no empty number
    wchar_t* end = NULL;
    errno = 0;
    long long parsed = wcstoll(text, &end, hex ? 16 : 10);
    if (errno != 0 || end == NULL || *end != 0 || parsed < least || parsed > most) return false;
    *value = parsed;
    return true;
}

// Makes the runtime object an argument names; NULL when it names none.
FREObject makeArgument(const wchar_t* argument) {
    if (wcscmp(argument, L"null") == 0) return airDoubleNull();
    if (wcsncmp(argument, L"int:", 4) == 0) {
        long long value;
        if (!parseWhole(argument + 4, INT32_MIN, INT32_MAX, &value)) return NULL;
        return airDoubleInt32(static_cast<int32_t>(value));
    }
    if (wcsncmp(argument, L"str:", 4) == 0) {
        char* utf8 = toUtf8(argument + 4);
        if (utf8 == NULL) return NULL;
        FREObject object = airDoubleString(utf8, static_cast<uint32_t>(strlen(utf8)));
        free(utf8);
        return object;
    }
    if (wcsncmp(argument, L"hex:", 4) == 0) {
        size_t digits = wcslen(argument + 4);
        if (digits % 2 != 0) return NULL;
        char* bytes = static_cast<char*>(malloc(digits / 2 + 1));
        if (bytes == NULL) return NULL;
        for (size_t i = 0; i < digits / 2; i++) {
            int high = hexValue(argument[4 + 2 * i]), low = hexValue(argument[5 + 2 * i]);
            if (high < 0 || low < 0) {
                free(bytes);
                return NULL;
            }
            bytes[i] = static_cast<char>(high * 16 + low);
        }
        FREObject object = airDoubleString(bytes, static_cast<uint32_t>(digits / 2));
        free(bytes);
        return object;
    }
    return NULL;
}

double nanosecondsPerCall(const LARGE_INTEGER& start, const LARGE_INTEGER& end, long calls) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1e9 /
           static_cast<double>(frequency.QuadPart) / static_cast<double>(calls);
}

void printJsonString(const char* text, uint32_t length) {
    putchar('"');
    for (uint32_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c < 0x20)
            printf("\\u%04x", c);
        else
            putchar(c);
    }
    putchar('"');
}

void printAnswer(FREObject answer) {
    const char* text;
    uint32_t length;
    if (airDoubleStringOf(answer, &text, &length))
        printJsonString(text, length);
    else
        fputs("null", stdout);
}

bool load(const wchar_t* path, Extension* extension) {
    memset(extension, 0, sizeof *extension);
    extension->module = LoadLibraryW(path);
    if (extension->module == NULL) {
        fwprintf(stderr, L"tovrane-call: cannot load %ls (error %lu)\n", path, GetLastError());
        return false;
    }
    FREInitializer initializer = reinterpret_cast<FREInitializer>(
        reinterpret_cast<void*>(GetProcAddress(extension->module, "AneWin32TovraneExtensionInitializer")));
    extension->finalizer = reinterpret_cast<FREFinalizer>(
        reinterpret_cast<void*>(GetProcAddress(extension->module, "AneWin32TovraneExtensionFinalizer")));
    if (initializer == NULL || extension->finalizer == NULL) {
        fputs("tovrane-call: the library lacks an entry point\n", stderr);
        return false;
    }
    initializer(&extension->extensionData, &extension->contextInitializer, &extension->contextFinalizer);
    if (extension->contextInitializer == NULL) {
        fputs("tovrane-call: the initializer gave no context initializer\n", stderr);
        return false;
    }
    return true;
}

void unload(Extension* extension, FREContext context) {
    if (extension->contextFinalizer != NULL) extension->contextFinalizer(context);
    extension->finalizer(extension->extensionData);
    FreeLibrary(extension->module);
}

// Each context the runtime makes is some handle of its own; the library never reads it.
FREContext newContext(const Extension* extension, int number, uint32_t* count,
                      const FRENamedFunction** table) {
    FREContext context = reinterpret_cast<FREContext>(static_cast<uintptr_t>(0x1000 + number));
    *count = 0;
    *table = NULL;
    extension->contextInitializer(extension->extensionData, reinterpret_cast<const uint8_t*>(""), context,
                                  count, table);
    return context;
}

void printTable(uint32_t count, const FRENamedFunction* table) {
    printf("{\"count\":%u,\"table\":\"%p\",\"functions\":[", count, static_cast<const void*>(table));
    for (uint32_t i = 0; i < count && table != NULL; i++) {
        const char* name = reinterpret_cast<const char*>(table[i].name);
        printf("%s{\"name\":", i == 0 ? "" : ",");
        printJsonString(name, static_cast<uint32_t>(strlen(name)));
        printf(",\"function_data\":%s,\"function\":\"%p\"}",
               table[i].functionData == NULL ? "null" : "\"set\"",
               reinterpret_cast<void*>(table[i].function));
    }
    fputs("]}", stdout);
}

// Two contexts, as an application that opens two would get them; the first table
// is printed after the second context exists.
int listTables(Extension* extension) {
    uint32_t firstCount, secondCount;
    const FRENamedFunction* first;
    const FRENamedFunction* second;
    FREContext firstContext = newContext(extension, 1, &firstCount, &first);
    FREContext secondContext = newContext(extension, 2, &secondCount, &second);
    extension->contextFinalizer(secondContext);
    fputs("{\"contexts\":[", stdout);
    printTable(firstCount, first);
    putchar(',');
    printTable(secondCount, second);
    fputs("]}\n", stdout);
    unload(extension, firstContext);
    return 0;
}

FREFunction findFunction(uint32_t count, const FRENamedFunction* table, const wchar_t* name) {
    char* wanted = toUtf8(name);
    FREFunction found = NULL;
    for (uint32_t i = 0; wanted != NULL && i < count && table != NULL; i++) {
        if (strcmp(reinterpret_cast<const char*>(table[i].name), wanted) == 0) found = table[i].function;
    }
    free(wanted);
    return found;
}

// Calls one named function of a context's table, repeat times, and prints its
// last answer; with timing, the time per call goes to standard error. 0, or the
// exit code for an unknown function or argument.
int callAndPrint(FREContext context, uint32_t count, const FRENamedFunction* table, const wchar_t* name,
                 int argumentCount, wchar_t** argumentTexts, long repeat, bool timing) {
    FREFunction function = findFunction(count, table, name);
    if (function == NULL) {
        fwprintf(stderr, L"tovrane-call: no function named %ls\n", name);
        return 4;
    }
    FREObject* arguments = static_cast<FREObject*>(calloc(argumentCount + 1, sizeof(FREObject)));
    if (arguments == NULL) {
        fputs("tovrane-call: no memory for the arguments\n", stderr);
        return 2;
    }
    for (int i = 0; i < argumentCount; i++) {
        arguments[i] = makeArgument(argumentTexts[i]);
        if (arguments[i] == NULL) {
            fwprintf(stderr, L"tovrane-call: not an argument: %ls\n", argumentTexts[i]);
            for (int made = 0; made < i; made++) airDoubleRelease(arguments[made]);
            free(arguments);
            return 2;
        }
    }
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    FREObject answer = NULL;
    for (long i = 0; i < repeat; i++) {
        if (answer != NULL) airDoubleRelease(answer);
        answer = function(context, NULL, static_cast<uint32_t>(argumentCount), arguments);
    }
    QueryPerformanceCounter(&end);
    printAnswer(answer);
    putchar('\n');
    if (timing) fprintf(stderr, "%.1f ns per call\n", nanosecondsPerCall(start, end, repeat));
    airDoubleRelease(answer);
    for (int i = 0; i < argumentCount; i++) airDoubleRelease(arguments[i]);
    free(arguments);
    return 0;
}

int callFunction(Extension* extension, const wchar_t* name, int argumentCount, wchar_t** argumentTexts,
                 long repeat, bool timing) {
    uint32_t count;
    const FRENamedFunction* table;
    FREContext context = newContext(extension, 1, &count, &table);
    int status = callAndPrint(context, count, table, name, argumentCount, argumentTexts, repeat, timing);
    if (status == 0) unload(extension, context);
    return status;
}

// The calls of standard input through one context; stops at the first that names
// no function or argument, or that holds more fields or bytes than a line may.
int callLines(Extension* extension) {
    uint32_t count;
    const FRENamedFunction* table;
    FREContext context = newContext(extension, 1, &count, &table);
    static char line[1 << 17];
    static wchar_t wide[1 << 17];
    const int mostFields = 16;
    for (long number = 1; fgets(line, sizeof line, stdin) != NULL; number++) {
        size_t length = strlen(line);
        // A line that fills the buffer without its end would go on as a second call.
        if (length == sizeof line - 1 && line[length - 1] != '\n') {
            int next = getc(stdin);
            if (next != EOF && next != '\n') {
                fprintf(stderr, "tovrane-call: line %ld is longer than %u bytes\n", number,
                        static_cast<unsigned>(sizeof line - 1));
                return 2;
            }
        }
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
        if (length == 0) continue;
        if (MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, sizeof wide / sizeof wide[0]) == 0) return 2;
        wchar_t* fields[mostFields];
        int fieldCount = 0;
        for (wchar_t* field = wide; field != NULL; fieldCount++) {
            if (fieldCount == mostFields) {
                fprintf(stderr, "tovrane-call: line %ld has more than %d fields\n", number, mostFields);
                return 2;
            }
            fields[fieldCount] = field;
            field = wcschr(field, L'\t');
            if (field != NULL) *field++ = 0;
        }
        int status = callAndPrint(context, count, table, fields[0], fieldCount - 1, fields + 1, 1, false);
        if (status != 0) return status;
        // Each answer goes out as it is made; a failed write shows in ferror at exit.
        (void)fflush(stdout);
    }
    unload(extension, context);
    return 0;
}

// The known folders of standard input, each asked of the library through one
// context and of the shell itself in the same process: the library's answer, the
// shell's path or null, and the shell's result code. The identifier goes to the
// library as it is written, and to the shell as IIDFromString reads it, which
// takes only the registry form; a line that gives no number for the flags is
// refused.
int knownFolderLines(Extension* extension) {
    uint32_t count;
    const FRENamedFunction* table;
    FREContext context = newContext(extension, 1, &count, &table);
    FREFunction library = findFunction(count, table, L"getKnownFolder");
    if (library == NULL) {
        fputs("tovrane-call: no function named getKnownFolder\n", stderr);
        return 4;
    }
    static wchar_t line[4096];
    for (long number = 1; fgetws(line, sizeof line / sizeof line[0], stdin) != NULL; number++) {
        size_t length = wcslen(line);
        while (length > 0 && (line[length - 1] == L'\n' || line[length - 1] == L'\r')) line[--length] = 0;
        if (length == 0) continue;
        wchar_t* tab = wcschr(line, L'\t');
        long long flags;
        if (tab == NULL || !parseWhole(tab + 1, INT32_MIN, INT32_MAX, &flags)) {
            fprintf(stderr, "tovrane-call: line %ld is not an identifier, a tab and a number\n", number);
            return 2;
        }
        *tab = 0;
        char* idText = toUtf8(line);
        FREObject arguments[2] = {
            idText != NULL ? airDoubleString(idText, static_cast<uint32_t>(strlen(idText))) : NULL,
            airDoubleInt32(static_cast<int32_t>(flags))};
        free(idText);
        if (arguments[0] == NULL || arguments[1] == NULL) {
            fputs("tovrane-call: no memory for the arguments\n", stderr);
            return 2;
        }
        FREObject answer = library(context, NULL, 2, arguments);
        GUID id;
        PWSTR path = NULL;
        HRESULT status = IIDFromString(line, &id);
        if (status == S_OK) status = SHGetKnownFolderPath(id, static_cast<DWORD>(flags), NULL, &path);
        putchar('[');
        printAnswer(answer);
        putchar(',');
        char* shellPath = status == S_OK && path != NULL ? toUtf8(path) : NULL;
        if (shellPath != NULL)
            printJsonString(shellPath, static_cast<uint32_t>(strlen(shellPath)));
        else
            fputs("null", stdout);
        printf(",%ld]\n", static_cast<long>(status));
        free(shellPath);
        CoTaskMemFree(path);
        airDoubleRelease(answer);
        airDoubleRelease(arguments[0]);
        airDoubleRelease(arguments[1]);
    }
    unload(extension, context);
    return 0;
}

// WaitForMultipleObjects waits for at most MAXIMUM_WAIT_OBJECTS (64) handles.
const int maximumStressThreads = MAXIMUM_WAIT_OBJECTS;

// What every thread calls, and what each answer must be: one entry per function of
// the table the context gave.
struct StressCall {
    FREFunction function;
    FREObject arguments[2];
    uint32_t argumentCount;
    char* expected;  // NULL where the single-threaded answer was not a string
};

struct StressWork {
    FREContext context;
    StressCall* calls;
    uint32_t callCount;
    long count;
    long mismatches;
};

bool sameAnswer(FREObject answer, const char* expected) {
    const char* text;
    uint32_t length;
    if (!airDoubleStringOf(answer, &text, &length)) return expected == NULL;
    return expected != NULL && strlen(expected) == length && memcmp(text, expected, length) == 0;
}

DWORD WINAPI stressThread(void* parameter) {
    StressWork* work = static_cast<StressWork*>(parameter);
    long mismatches = 0;
    for (long i = 0; i < work->count; i++) {
        for (uint32_t f = 0; f < work->callCount; f++) {
            const StressCall& call = work->calls[f];
            FREObject answer = call.function(work->context, NULL, call.argumentCount,
                                             const_cast<FREObject*>(call.arguments));
            if (!sameAnswer(answer, call.expected)) mismatches++;
            airDoubleRelease(answer);
        }
    }
    InterlockedExchangeAdd(&work->mismatches, mismatches);
    return 0;
}

SIZE_T privateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    // Wine leaves PrivateUsage at 0; the page-file charge is the same commit count.
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

void releaseStressCalls(StressCall* calls, uint32_t count) {
    for (uint32_t f = 0; calls != NULL && f < count; f++) {
        for (FREObject argument : calls[f].arguments) {
            if (argument != NULL) airDoubleRelease(argument);
        }
        free(calls[f].expected);
    }
    free(calls);
}

// The Downloads folder, which the stress asks getKnownFolder for.
const char downloadsFolderId[] = "{374DE290-123F-4565-9164-39C4925E467B}";

// Each function of the table, or the one named only, with its arguments and its
// single-threaded answer, which also warms up whatever Windows caches. False when
// the heap has no room; work->callCount 0 when no function has that name.
bool prepareStressCalls(StressWork* work, uint32_t tableCount, const FRENamedFunction* table,
                        const char* keyText, const char* nameText, const char* only) {
    work->callCount = 0;
    for (uint32_t t = 0; t < tableCount; t++) {
        const char* functionName = reinterpret_cast<const char*>(table[t].name);
        if (only != NULL && strcmp(functionName, only) != 0) continue;
        StressCall& call = work->calls[work->callCount++];
        call.function = table[t].function;
        if (strcmp(functionName, "getSpecialFolder") == 0) {
            call.arguments[0] = airDoubleInt32(0x1A);
            call.argumentCount = 1;
        } else if (strcmp(functionName, "readRegString") == 0) {
            call.arguments[0] = airDoubleString(keyText, static_cast<uint32_t>(strlen(keyText)));
            call.arguments[1] = airDoubleString(nameText, static_cast<uint32_t>(strlen(nameText)));
            call.argumentCount = 2;
        } else if (strcmp(functionName, "getKnownFolder") == 0) {
            call.arguments[0] =
                airDoubleString(downloadsFolderId, static_cast<uint32_t>(strlen(downloadsFolderId)));
            call.argumentCount = 1;
        }
        for (uint32_t a = 0; a < call.argumentCount; a++) {
            if (call.arguments[a] == NULL) return false;
        }
        FREObject answer = call.function(work->context, NULL, call.argumentCount, call.arguments);
        const char* text;
        uint32_t length;
        if (airDoubleStringOf(answer, &text, &length)) {
            call.expected = static_cast<char*>(malloc(length + 1));
            if (call.expected == NULL) {
                airDoubleRelease(answer);
                return false;
            }
            memcpy(call.expected, text, length);
            call.expected[length] = 0;
        }
        airDoubleRelease(answer);
    }
    return true;
}

int stress(Extension* extension, int threadCount, long count, const wchar_t* key, const wchar_t* name,
           const wchar_t* only) {
    const FRENamedFunction* table;
    uint32_t tableCount;
    StressWork work;
    memset(&work, 0, sizeof work);
    work.context = newContext(extension, 1, &tableCount, &table);
    work.calls = static_cast<StressCall*>(calloc(tableCount + 1, sizeof(StressCall)));
    char* keyText = toUtf8(key);
    char* nameText = toUtf8(name);
    char* onlyText = only != NULL ? toUtf8(only) : NULL;
    bool prepared = work.calls != NULL && keyText != NULL && nameText != NULL && table != NULL &&
                    (only == NULL || onlyText != NULL) &&
                    prepareStressCalls(&work, tableCount, table, keyText, nameText, onlyText);
    free(keyText);
    free(nameText);
    free(onlyText);
    if (!prepared) {
        fputs("tovrane-call: no memory for the stress calls\n", stderr);
        releaseStressCalls(work.calls, work.callCount);
        return 2;
    }
    if (work.callCount == 0) {
        fwprintf(stderr, L"tovrane-call: no function named %ls\n", only);
        releaseStressCalls(work.calls, work.callCount);
        return 4;
    }
    HANDLE threads[maximumStressThreads];
    // Two rounds: a short first one grows the heaps and thread structures to their
    // working size; what the measured second one adds is what the calls keep.
    const long warmUpCount = count < 1000 ? count : 1000;
    SIZE_T before = 0;
    for (int round = 0; round < 2; round++) {
        work.count = round == 0 ? warmUpCount : count;
        before = privateBytes();
        int started = 0;
        DWORD startError = 0;
        while (started < threadCount) {
            threads[started] = CreateThread(NULL, 0, stressThread, &work, 0, NULL);
            if (threads[started] == NULL) {
                startError = GetLastError();
                break;
            }
            started++;
        }
        if (started > 0) WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
        for (int t = 0; t < started; t++) CloseHandle(threads[t]);
        if (started < threadCount) {
            fprintf(stderr, "tovrane-call: thread %d could not be started (error %lu)\n", started + 1,
                    startError);
            releaseStressCalls(work.calls, work.callCount);
            return 5;
        }
    }
    SIZE_T after = privateBytes();
    printf("{\"calls\":%lld,\"mismatches\":%ld,\"private_before\":%llu,\"private_after\":%llu}\n",
           static_cast<long long>(threadCount) * (warmUpCount + count) * work.callCount, work.mismatches,
           static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
    releaseStressCalls(work.calls, work.callCount);
    unload(extension, work.context);
    return 0;
}

int runCommand(int argc, wchar_t** argv) {
    const wchar_t* library = L"Tovrane.dll";
    int next = 1;
    if (next + 1 < argc && wcscmp(argv[next], L"--library") == 0) {
        library = argv[next + 1];
        next += 2;
    }
    if (next < argc && wcscmp(argv[next], L"--length-with-zero") == 0) {
        airDoubleCountTextLengthWithZero(1);
        next++;
    }
    if (next >= argc) return usage();
    Extension extension;
    if (wcscmp(argv[next], L"list") == 0 && next + 1 == argc) {
        return load(library, &extension) ? listTables(&extension) : 3;
    }
    if (wcscmp(argv[next], L"call") == 0 && next + 1 < argc) {
        long repeat = 1;
        bool timing = false;
        next++;
        if (wcscmp(argv[next], L"--repeat") == 0) {
            long long asked;
            if (next + 2 >= argc || !parseWhole(argv[next + 1], 1, LONG_MAX, &asked)) return usage();
            repeat = static_cast<long>(asked);
            timing = true;
            next += 2;
        }
        if (!load(library, &extension)) return 3;
        return callFunction(&extension, argv[next], argc - next - 1, argv + next + 1, repeat, timing);
    }
    if (wcscmp(argv[next], L"calls") == 0 && next + 1 == argc) {
        if (!load(library, &extension)) return 3;
        return callLines(&extension);
    }
    if (wcscmp(argv[next], L"known-folders") == 0 && next + 1 == argc) {
        if (!load(library, &extension)) return 3;
        return knownFolderLines(&extension);
    }
    if (wcscmp(argv[next], L"stress") == 0 && (next + 5 == argc || next + 6 == argc)) {
        long long threadCount, count;
        if (!parseWhole(argv[next + 1], 1, maximumStressThreads, &threadCount) ||
            !parseWhole(argv[next + 2], 1, LONG_MAX, &count))
            return usage();
        if (!load(library, &extension)) return 3;
        return stress(&extension, static_cast<int>(threadCount), static_cast<long>(count), argv[next + 3],
                      argv[next + 4], next + 6 == argc ? argv[next + 5] : NULL);
    }
    return usage();
}

}  // namespace

// The command's exit code, or 6 when an answer it printed did not reach standard
// output whole (a closed pipe, a full disk), so that no caller takes a cut answer
// for a whole one.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    int status = runCommand(argc, argv);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("tovrane-call: standard output could not be written\n", stderr);
        return 6;
    }
    return status;
}
