// The named functions that answer with a text Windows holds about the machine or
// the process, and the conversion of wide text into a runtime string that all of
// them answer through. A text Windows does not give becomes an empty runtime
// string; no error ever reaches the script.
#include "named_functions.h"

#include <stdlib.h>
#include <string.h>

namespace {

// What a query answers with when Windows gives no text.
const WCHAR emptyWideText[1] = {0};
// What the conversion hands the runtime when the heap has no scratch buffer for it.
const uint8_t emptyUtf8Text[1] = {0};

}  // namespace

extern "C" FREObject wideToRuntimeString(const WCHAR* text) {
    size_t units = 0;
    while (text[units] != 0) {
        units++;
    }

    // UTF-8 takes at most three bytes per UTF-16 unit and four per surrogate pair,
    // so 4n + 4 bytes always hold the text and its terminating zero.
    size_t scratchSize = 4 * units + 4;
    FREObject result = NULL;
    char* scratch = static_cast<char*>(malloc(scratchSize));
    if (scratch == NULL) {
        // The caller still gets a runtime object, an empty string.
        FRENewObjectFromUTF8(1, emptyUtf8Text, &result);
        return result;
    }

    // Source length -1 converts through the terminating zero. Flags 0 replace an
    // unpaired surrogate rather than fail, and the buffer always suffices, so the
    // result is not examined; the first byte is cleared so that even a conversion
    // that writes nothing leaves a terminated, empty text.
    scratch[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, scratch, static_cast<int>(scratchSize), NULL, NULL);
    size_t textBytes = strnlen(scratch, scratchSize - 1);
    scratch[textBytes] = 0;

    // The runtime is handed the count with the terminating zero. It copies the bytes
    // before it returns, so the scratch buffer can go at once; its result code is
    // not examined, the answer having been set to the null object beforehand.
    FRENewObjectFromUTF8(static_cast<uint32_t>(textBytes + 1), reinterpret_cast<const uint8_t*>(scratch),
                         &result);
    free(scratch);
    return result;
}

extern "C" FREObject getComputerName(FREContext, void*, uint32_t, FREObject[]) {
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    memset(name, 0, sizeof name);
    DWORD nameSize = MAX_COMPUTERNAME_LENGTH + 1;

    // Nonzero: the buffer holds the name and its zero. A name that does not fit is
    // a failure, never cut, so the answer is either the whole name or empty.
    const WCHAR* text = GetComputerNameW(name, &nameSize) ? name : emptyWideText;
    return wideToRuntimeString(text);
}

namespace {

// The longest path Windows gives a process, in UTF-16 units without the zero.
const DWORD longestPathUnits = 32767;

// Asks for the executable's path into ever larger heap buffers, once the stack
// buffer proved too small, and answers it whole, or empty when it cannot be had.
FREObject longModuleFileName() {
    DWORD size = MAX_PATH;
    while (size <= longestPathUnits) {
        size = size * 2 > longestPathUnits + 1 ? longestPathUnits + 1 : size * 2;
        WCHAR* path = static_cast<WCHAR*>(malloc(size * sizeof(WCHAR)));
        if (path == NULL) {
            // A cut path would name no file: better no answer than a wrong one.
            break;
        }
        DWORD units = GetModuleFileNameW(NULL, path, size);
        if (units != 0 && units < size) {
            path[units] = 0;
            FREObject result = wideToRuntimeString(path);
            free(path);
            return result;
        }
        free(path);
        if (units == 0) {
            break;
        }
    }
    return wideToRuntimeString(emptyWideText);
}

}  // namespace

extern "C" FREObject getModuleFileName(FREContext, void*, uint32_t, FREObject[]) {
    WCHAR path[MAX_PATH];

    // Module NULL names the process's executable, not this library. The count
    // returned is the only trusted length: a path that does not fit comes back as
    // size units, cut and terminated on Windows 6.0 and later, cut and without a
    // zero on older systems and on Wine. Either way the result equals the size,
    // and the path is asked for again into a buffer large enough for all of it.
    DWORD units = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (units == 0) {
        return wideToRuntimeString(emptyWideText);
    }
    if (units >= MAX_PATH) {
        return longModuleFileName();
    }
    path[units] = 0;
    return wideToRuntimeString(path);
}

extern "C" FREObject getSpecialFolder(FREContext, void*, uint32_t argumentCount, FREObject arguments[]) {
    WCHAR path[MAX_PATH];
    const WCHAR* text = emptyWideText;
    int32_t folder = 0;

    // The identifier goes to the shell as given: the shell knows which folders
    // exist, and FALSE asks it not to create a missing one.
    if (argumentCount > 0 && FREGetObjectAsInt32(arguments[0], &folder) == FRE_OK &&
        SHGetSpecialFolderPathW(NULL, path, folder, FALSE)) {
        text = path;
    }
    return wideToRuntimeString(text);
}

namespace {

// A known folder's identifier in registry form: "{", 8 hexadecimal digits, and 4, 4,
// 4 and 12 more, each group after a hyphen, then "}".
const uint32_t folderIdTextBytes = 38;

int hexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The identifier that the length bytes of text name in registry form, digits in
// either case; false for anything else: another length, no braces, a blank, a
// character that is not a digit, a zero byte inside. Parsed here rather than by
// CLSIDFromString, which also takes a program's name and looks it up in the
// registry.
//
// The runtime's reference says that FREGetObjectAsUTF8's length counts the text's
// zero byte; runtimes in use (SDK 51.1.3.1 among them) give it without. So both are
// taken: the 38 bytes of the form, or 39 whose last is the zero byte that ends the
// text. A zero byte anywhere else is a text that is not the form.
bool parseFolderId(const uint8_t* text, uint32_t length, KNOWNFOLDERID* id) {
    bool counted = length == folderIdTextBytes + 1 && text[folderIdTextBytes] == 0;
    if ((length != folderIdTextBytes && !counted) || text[0] != '{' || text[folderIdTextBytes - 1] != '}') {
        return false;
    }
    uint8_t bytes[16];
    size_t count = 0;
    for (uint32_t at = 1; at < folderIdTextBytes - 1;) {
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != '-') return false;
            at++;
            continue;
        }
        int high = hexDigitValue(text[at]), low = hexDigitValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes[count++] = static_cast<uint8_t>(high << 4 | low);
        at += 2;
    }
    // The first three groups are numbers, written most significant digit first;
    // the last two are bytes in their order.
    id->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    id->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    memcpy(id->Data4, bytes + 8, sizeof id->Data4);
    return true;
}

}  // namespace

extern "C" FREObject getKnownFolder(FREContext, void*, uint32_t argumentCount, FREObject arguments[]) {
    // The identifier's text is read by its length, which the runtime gives in
    // bytes, so that a zero byte inside it is seen rather than taken for its end
    // (with or without the zero byte that ends it: parseFolderId takes both).
    uint32_t length = 0;
    const uint8_t* text = NULL;
    KNOWNFOLDERID id;
    int32_t flags = 0;
    bool asked = argumentCount > 0 && FREGetObjectAsUTF8(arguments[0], &length, &text) == FRE_OK &&
                 text != NULL && parseFolderId(text, length, &id);
    // The flag bits go to the shell as given, as getSpecialFolder's identifier does:
    // the shell knows which it takes. A second argument that is not a number is no
    // flags at all.
    if (asked && argumentCount > 1 && FREGetObjectAsInt32(arguments[1], &flags) != FRE_OK) {
        asked = false;
    }
    if (!asked) {
        return wideToRuntimeString(emptyWideText);
    }

    // S_OK: path is the folder's whole path, zero-terminated, at any length, in a
    // block of the shell's. The caller frees the block with CoTaskMemFree whether the
    // call succeeded or not; the path may be NULL, which it takes too. The token NULL
    // asks for the calling user's folder.
    WCHAR* path = NULL;
    HRESULT result = SHGetKnownFolderPath(id, static_cast<DWORD>(flags), NULL, &path);
    FREObject answer = wideToRuntimeString(result == S_OK && path != NULL ? path : emptyWideText);
    CoTaskMemFree(path);
    return answer;
}
