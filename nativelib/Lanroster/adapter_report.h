// The adapter report: the plain records that every platform's adapter source
// produces, and the one writer that turns them into the JSON document.
#ifndef LANROSTER_ADAPTER_REPORT_H
#define LANROSTER_ADAPTER_REPORT_H

#include <stddef.h>

// One unicast address as the system gives it: a socket address and its length,
// and the name of its zone where the source already knows it (NULL elsewhere).
struct AdapterAddress {
    const void* socketAddress;
    int length;
    const char* zone;
};

struct AdapterRecord {
    const char* name;  // zero-terminated bytes
    unsigned char hardwareAddress[8];
    unsigned hardwareAddressLength;   // 0 to 8; 0: the adapter has none
    const AdapterAddress* addresses;  // in the system's order
    size_t addressCount;              // 0: the address member is left out
};

// The document being composed, in one heap block.
struct ReportText {
    char* bytes;
    size_t length;
    size_t capacity;
    bool outOfMemory;
};

// Appends the numeric text of one address to the document; a failed conversion
// appends nothing, so that the address stands as an empty string. Each platform's
// build links its own: getnameinfo's text on Windows, the same text written
// directly on Linux.
void appendAddressText(const AdapterAddress* address, ReportText* text);

// What the conversions append with. Room for count more bytes at the document's
// end, which the caller fills and then counts into text->length; NULL when the
// heap has none: once it has refused, nothing more is added and the document
// fails as a whole. Inline, as it is asked for every address.
bool growReportText(ReportText* text, size_t count);
inline char* reserveReportText(ReportText* text, size_t count) {
    bool fits = text->length + count <= text->capacity || (!text->outOfMemory && growReportText(text, count));
    return fits ? text->bytes + text->length : NULL;
}
// A zero-terminated text, escaped as every text of the document is.
void appendEscapedText(ReportText* text, const char* value);
// The bytes that escaping leaves as they are: printable ASCII other than the quote
// and the backslash, nearly every byte of an interface name or an address's text.
struct PlainTextBytes {
    bool plain[256];
    constexpr PlainTextBytes() : plain() {
        for (int byte = 0x20; byte < 0x80; byte++) {
            plain[byte] = byte != '"' && byte != '\\';
        }
    }
};
constexpr PlainTextBytes plainTextBytes;

// Composes the document for the records into text, which starts empty; false when
// the heap ran out. The caller releases text in either case.
bool composeAdapterReport(const AdapterRecord* records, size_t count, ReportText* text);
void releaseReportText(ReportText* text);

// Composes the document and writes it to standard output at once. False, with
// the write-failure message on standard error, when it could not be composed or
// written and flushed whole.
bool writeAdapterReport(const AdapterRecord* records, size_t count);

// The message for an enumeration that did not give the adapters.
void reportEnumerationFailure();
// The message for a document that could not be composed or written.
void reportWriteFailure();

// The platform's part, one source per platform: the socket library's start and
// stop, and the enumeration that feeds writeAdapterReport. printAdapters is true
// when the document was written.
bool startSocketLibrary();
void stopSocketLibrary();
bool printAdapters();

#endif
