// getKnownFolder over the runtime and shell doubles, with identifier texts of any
// bytes (zero bytes and invalid UTF-8 included), lent with or without the zero byte
// counted in their length, and flags or none. The shell is asked exactly when the
// bytes lent are an identifier in registry form ("{", 8 hexadecimal digits, and 4,
// 4, 4 and 12 more after hyphens, "}"), alone or followed by one zero byte, and
// then for the identifier they name, with the flags as given; the answer is always
// a runtime string, the shell's path when it knows the folder and "" otherwise;
// every heap block and every block of the shell's is given back.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../../nativelib/Tovrane/named_functions.h"
#include "../doubles/call_log.h"
#include "../doubles/heap_ledger.h"
#include "../doubles/runtime_double.h"
#include "../doubles/windows_double.h"

namespace {

// The form, as Windows' documentation writes a GUID in the registry.
bool inRegistryForm(const std::string& text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
    for (size_t at = 1; at < 37; at++) {
        bool hyphen = at == 9 || at == 14 || at == 19 || at == 24;
        if (hyphen ? text[at] != '-' : !isxdigit(static_cast<unsigned char>(text[at]))) return false;
    }
    return true;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

const std::string downloads = "{374DE290-123F-4565-9164-39C4925E467B}";
const char16_t downloadsPath[] = u"C:\\Users\\u\\Downloads";

}  // namespace

// The first byte chooses: bit 0, a runtime that counts the zero byte; bit 1, flags
// from the next four bytes; bit 2, flags that are no number; bit 3, a shell that
// hands back a block when it fails. The rest is the identifier's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t choice = size > 0 ? data[0] : 0;
    size_t at = size > 0 ? 1 : 0;
    uint32_t flags = 0;
    bool withFlags = (choice & 2) != 0;
    if (withFlags) {
        for (int i = 0; i < 4 && at < size; i++) flags |= static_cast<uint32_t>(data[at++]) << (8 * i);
    }
    std::string text(reinterpret_cast<const char*>(data + at), size - at);

    runtimeReset();
    runtimeCountTextLength((choice & 1) != 0 ? TextLength::WithZero : TextLength::WithoutZero);
    windowsReset();
    heapLedgerReset();
    windowsSetKnownFolder(downloads, downloadsPath);
    windowsKnownFolderFailureBlock((choice & 8) != 0);

    std::vector<FREObject> arguments = {runtimeString(text)};
    if (withFlags) {
        arguments.push_back((choice & 4) != 0 ? runtimeString("16384")
                                              : runtimeInt32(static_cast<int32_t>(flags)));
    }
    FREObject answer =
        getKnownFolder(nullptr, nullptr, static_cast<uint32_t>(arguments.size()), arguments.data());

    if (heapLedgerLiveBlocks() != 0 || windowsTaskMemBlocks() != 0 || !windowsTaskMemFreedOnlyItsOwn())
        abort();
    if (!runtimeIsString(answer)) abort();
    std::vector<CallRecord> asked;
    for (const CallRecord& record : callLog()) {
        if (record.call == Call::KnownFolder) asked.push_back(record);
    }
    // The bytes the runtime lends, as many as the length it gives says.
    std::string lent = (choice & 1) != 0 ? text + std::string(1, '\0') : text;
    std::string named = lent.size() == 39 && lent[38] == 0 ? lent.substr(0, 38) : lent;
    bool expected = inRegistryForm(named) && !(withFlags && (choice & 4) != 0);
    if (asked.size() != (expected ? 1u : 0u)) abort();
    if (!expected) {
        if (runtimeText(answer) != "") abort();
        return 0;
    }
    // The shell gets the identifier the text names, whatever the case of its digits.
    if (asked[0].text != upperCase(named) || asked[0].flags != flags) abort();
    if (runtimeText(answer) != (upperCase(named) == downloads ? "C:\\Users\\u\\Downloads" : "")) abort();
    return 0;
}
