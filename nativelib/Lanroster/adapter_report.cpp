// The JSON writer. The document's shape is fixed: one line, no whitespace, members
// in the order adapter name, hardware address, addresses, the optional ones left
// out when empty. Texts are escaped so that the document is always valid JSON,
// whatever bytes an interface name holds.
#include "adapter_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
const char lowerHexDigits[] = "0123456789abcdef";

// Whether count more bytes fit, the block grown if need be.
inline bool hasRoom(ReportText* text, size_t count) { return reserveReportText(text, count) != NULL; }

inline void append(ReportText* text, const char* bytes, size_t count) {
    if (!hasRoom(text, count)) {
        return;
    }
    memcpy(text->bytes + text->length, bytes, count);
    text->length += count;
}

// A literal's few bytes are copied by moves of their known size, not by a call.
template <size_t size>
inline void appendLiteral(ReportText* text, const char (&literal)[size]) {
    if (!hasRoom(text, size - 1)) {
        return;
    }
    memcpy(text->bytes + text->length, literal, size - 1);
    text->length += size - 1;
}

// The length of the well-formed UTF-8 sequence at bytes, or 0 when the byte there
// starts none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8SequenceLength(const unsigned char* bytes) {
    unsigned char lead = bytes[0];
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes[1] < low || bytes[1] > high) return 0;  // the text's zero stops here too
    for (size_t i = 2; i < length; i++) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A JSON string's content: quote and backslash escaped, control bytes as \u00xx,
// each byte outside a well-formed UTF-8 sequence as U+FFFD, the rest unchanged.
// Runs of bytes that need nothing are copied in one piece.
void appendEscaped(ReportText* text, const char* value) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
    size_t plainStart = 0, i = 0;
    for (;;) {
        while (plainTextBytes.plain[bytes[i]]) {
            i++;
        }
        unsigned char byte = bytes[i];
        if (byte == 0) {
            break;
        }
        size_t sequence = byte >= 0x80 ? utf8SequenceLength(bytes + i) : 0;
        if (sequence > 0) {
            i += sequence;
            continue;
        }
        append(text, value + plainStart, i - plainStart);
        if (byte == '"') {
            appendLiteral(text, "\\\"");
        } else if (byte == '\\') {
            appendLiteral(text, "\\\\");
        } else if (byte < 0x20) {
            char escape[] = {'\\', 'u', '0', '0', lowerHexDigits[byte >> 4], lowerHexDigits[byte & 0xF]};
            append(text, escape, sizeof escape);
        } else {
            appendLiteral(text, "\\ufffd");
        }
        i++;
        plainStart = i;
    }
    append(text, value + plainStart, i - plainStart);
}

// A text escaped as appendEscaped does. Nearly every text is short and plain, an
// interface name above all: copied byte by byte as it is scanned, into room made
// for it at once, without a call. Bytes copied before a text turns out otherwise
// are not counted, and are written over.
inline void appendText(ReportText* text, const char* value) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
    const size_t shortText = 32;
    if (hasRoom(text, shortText)) {
        char* out = text->bytes + text->length;
        for (size_t i = 0; i < shortText && plainTextBytes.plain[bytes[i]]; i++) {
            out[i] = value[i];
            if (bytes[i + 1] == 0) {
                text->length += i + 1;
                return;
            }
        }
    }
    appendEscaped(text, value);
}

// Each byte's two upper-case hex digits, made by the compiler.
struct HexPairs {
    char digits[512];
    constexpr HexPairs() : digits() {
        for (size_t byte = 0; byte < 256; byte++) {
            digits[2 * byte] = hexDigits[byte >> 4];
            digits[2 * byte + 1] = hexDigits[byte & 0xF];
        }
    }
};
constexpr HexPairs upperHexPairs;

// Two upper-case hex digits a byte, joined by hyphens: at most 8 bytes, 23
// characters. Each byte's hyphen is written after it and the last one not counted.
void appendHardwareAddress(ReportText* text, const unsigned char* bytes, unsigned count) {
    if (count == 0 || count > 8 || !hasRoom(text, 24)) {
        return;
    }
    char* out = text->bytes + text->length;
    for (size_t i = 0; i < count; i++) {
        memcpy(out + 3 * i, upperHexPairs.digits + 2 * size_t{bytes[i]}, 2);
        out[3 * i + 2] = '-';
    }
    text->length += 3 * count - 1;
}

}  // namespace

// Makes room for count more bytes, doubling the block; false when the heap has none.
bool growReportText(ReportText* text, size_t count) {
    size_t capacity = text->capacity == 0 ? 4096 : text->capacity;
    while (capacity < text->length + count) {
        capacity *= 2;
    }
    char* grown = static_cast<char*>(realloc(text->bytes, capacity));
    if (grown == NULL) {
        text->outOfMemory = true;
        return false;
    }
    text->bytes = grown;
    text->capacity = capacity;
    return true;
}

void appendEscapedText(ReportText* text, const char* value) { appendText(text, value); }

bool composeAdapterReport(const AdapterRecord* records, size_t count, ReportText* text) {
    // Room for a document of the usual size at once, so that it is not copied as it
    // grows: an adapter's members, name and hardware address in some 100 bytes,
    // each address in some 50. A longer one still grows.
    size_t expected = 2;
    for (size_t a = 0; a < count; a++) {
        expected += 100 + 50 * records[a].addressCount;
    }
    if (expected > text->capacity) {
        growReportText(text, expected - text->length);
    }
    appendLiteral(text, "[");
    for (size_t a = 0; a < count; a++) {
        const AdapterRecord* record = &records[a];
        // Each member's closing quote goes out with what follows it, so that a
        // record takes few appends.
        if (a > 0) {
            appendLiteral(text, ",{\"adapter_name\":\"");
        } else {
            appendLiteral(text, "{\"adapter_name\":\"");
        }
        appendText(text, record->name);
        // A count beyond the array is no hardware address the record can hold.
        if (record->hardwareAddressLength != 0 &&
            record->hardwareAddressLength <= sizeof record->hardwareAddress) {
            appendLiteral(text, "\",\"physical_address\":\"");
            appendHardwareAddress(text, record->hardwareAddress, record->hardwareAddressLength);
        }
        if (record->addressCount != 0) {
            appendLiteral(text, "\",\"address\":[\"");
            for (size_t i = 0; i < record->addressCount; i++) {
                if (i > 0) {
                    appendLiteral(text, "\",\"");
                }
                appendAddressText(&record->addresses[i], text);
            }
            appendLiteral(text, "\"]}");
        } else {
            appendLiteral(text, "\"}");
        }
    }
    appendLiteral(text, "]");
    return !text->outOfMemory;
}

void releaseReportText(ReportText* text) {
    free(text->bytes);
    text->bytes = NULL;
    text->length = 0;
    text->capacity = 0;
}

bool writeAdapterReport(const AdapterRecord* records, size_t count) {
    ReportText text = {NULL, 0, 0, false};
    // Composed whole before anything is written, so that standard output holds the
    // whole document or, when it cannot be composed, nothing.
    bool written = composeAdapterReport(records, count, &text) &&
                   fwrite(text.bytes, 1, text.length, stdout) == text.length && fflush(stdout) == 0;
    releaseReportText(&text);
    if (!written) {
        reportWriteFailure();
    }
    return written;
}

void reportEnumerationFailure() { fputs("GetAdaptersAddresses() failed...", stderr); }

void reportWriteFailure() { fputs("writing the adapter report failed...", stderr); }
