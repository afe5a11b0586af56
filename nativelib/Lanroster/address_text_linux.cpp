// The numeric text of one IPv6 address on Linux, written straight into the
// document rather than by getnameinfo: the same bytes that glibc's
// getnameinfo(NI_NUMERICHOST) writes, at a small part of its cost. glibc formats
// the address as inet_ntop does and, for a scoped address, adds "%" and the zone:
// the interface's name for a link-local or link-local multicast address whose
// interface it finds, the scope's number otherwise. It finds the name with
// if_indextoname, a socket and an ioctl for each address; here the name comes from
// the link dump the source has already read.
#include <net/if.h>
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>

#include "adapter_report.h"

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The bit that stands for group i in the mask of zero groups, where zeroGroups
// gathers them: the first four groups on the odd bits, the last four on the even
// ones, the first of each four highest.
constexpr int zeroBit(int group) { return group < 4 ? 7 - 2 * group : 14 - 2 * group; }

// Each byte's two lower-case hex digits, and for each pattern of zero groups in an
// address (bit zeroBit(i) set: group i is zero) the longest run of two or more of
// them, the first of equal runs: the run inet_ntop writes as "::". Both made by the
// compiler.
struct Tables {
    char hexPairs[512];
    char leadingDigits[512];  // the same without a leading zero, left-aligned
    int8_t runStart[256];     // -1: no run
    int8_t runLength[256];
    constexpr Tables() : hexPairs(), leadingDigits(), runStart(), runLength() {
        for (size_t byte = 0; byte < 256; byte++) {
            hexPairs[2 * byte] = hexDigits[byte >> 4];
            hexPairs[2 * byte + 1] = hexDigits[byte & 0xF];
            leadingDigits[2 * byte] = byte >= 0x10 ? hexDigits[byte >> 4] : hexDigits[byte];
            leadingDigits[2 * byte + 1] = byte >= 0x10 ? hexDigits[byte & 0xF] : '\0';
        }
        for (int zeros = 0; zeros < 256; zeros++) {
            int bestStart = -1, bestLength = 0;
            for (int i = 0; i < 8;) {
                if ((zeros >> zeroBit(i) & 1) == 0) {
                    i++;
                    continue;
                }
                int start = i;
                while (i < 8 && (zeros >> zeroBit(i) & 1) != 0) i++;
                if (i - start > bestLength) {
                    bestStart = start;
                    bestLength = i - start;
                }
            }
            runStart[zeros] = static_cast<int8_t>(bestLength >= 2 ? bestStart : -1);
            runLength[zeros] = static_cast<int8_t>(bestLength >= 2 ? bestLength : 0);
        }
    }
};
constexpr Tables tables;

// Eight bytes read as one big-endian number, whatever the host's byte order: its
// 16-bit lanes are the address's groups, the first one highest. Written out so
// that the compiler makes it one load.
inline uint64_t bigEndian64(const unsigned char* b) {
    return static_cast<uint64_t>(b[0]) << 56 | static_cast<uint64_t>(b[1]) << 48 |
           static_cast<uint64_t>(b[2]) << 40 | static_cast<uint64_t>(b[3]) << 32 |
           static_cast<uint64_t>(b[4]) << 24 | static_cast<uint64_t>(b[5]) << 16 |
           static_cast<uint64_t>(b[6]) << 8 | static_cast<uint64_t>(b[7]);
}

// Each zero 16-bit lane of the number with its top bit set, the others clear: the
// low 15 bits added to 0x7FFF carry into the top bit unless they are all zero, and
// never into the next lane.
inline uint64_t zeroLaneTops(uint64_t lanes) {
    const uint64_t low15 = 0x7FFF7FFF7FFF7FFFull;
    return ~(((lanes & low15) + low15) | lanes) & ~low15;
}

// The mask of the address's zero groups. The first half's lane tops sit at bits 15,
// 31, 47 and 63 and the second half's, shifted by one, next to them; one
// multiplication by bits 0, 14, 28 and 42 brings each pair to bits 42 and up, and
// its other products land on bits of their own, so nothing carries into them.
inline unsigned zeroGroups(const unsigned char* bytes) {
    uint64_t tops = zeroLaneTops(bigEndian64(bytes)) | zeroLaneTops(bigEndian64(bytes + 8)) >> 1;
    return static_cast<unsigned>(((tops >> 14) * 0x0000040010004001ull) >> 42) & 0xFF;
}

// One 16-bit group in lower-case hex without leading zeros, as "%x" writes it:
// the leading byte's one or two digits, then the low byte's two when the high
// byte leads. Two bytes are stored for each, so the caller leaves room for one
// more than the group's digits; the spare byte is overwritten by what follows.
inline char* appendGroup(char* out, unsigned high, unsigned low) {
    unsigned leading = high != 0 ? high : low;
    memcpy(out, tables.leadingDigits + 2 * size_t{leading}, 2);
    out += 1 + (leading >= 0x10);
    if (high != 0) {
        memcpy(out, tables.hexPairs + 2 * size_t{low}, 2);
        out += 2;
    }
    return out;
}

// Written from its last digit back, its length counted first: no buffer on the
// stack, so that the conversion needs no stack guard.
char* appendDecimal(char* out, unsigned value) {
    unsigned digits = 1;
    for (unsigned rest = value; rest >= 10; rest /= 10) digits++;
    char* end = out + digits;
    for (char* at = end; at != out; value /= 10) *--at = static_cast<char>('0' + value % 10);
    return end;
}

// inet_ntop's form: the longest run of two or more zero groups (the first of equal
// runs) as "::", and the last 32 bits as a dotted IPv4 address when the address
// is IPv4-compatible (96 zero bits, then anything but a run of zeros that "::1"
// would take) or IPv4-mapped (80 zero bits, then ffff). May store a byte past
// the text it returns the end of.
char* appendAddress(char* out, const unsigned char* bytes) {
    unsigned zeros = zeroGroups(bytes);
    int runStart = tables.runStart[zeros];
    int runEnd = runStart + tables.runLength[zeros];
    if (runStart == 0 && (runEnd == 6 || (runEnd == 5 && bytes[10] == 0xFF && bytes[11] == 0xFF))) {
        *out++ = ':';
        *out++ = ':';
        if (runEnd == 5) {
            // Part of the text being written, which ends where the caller says.
            memcpy(out, "ffff:", 5);  // NOLINT(bugprone-not-null-terminated-result)
            out += 5;
        }
        for (int b = 12; b < 16; b++) {
            out = appendDecimal(out, bytes[b]);
            if (b != 15) *out++ = '.';
        }
        return out;
    }
    // Each group with a colon after it: those before the run, then "::" for it (its
    // first colon already there unless the run starts the address), then those after
    // it; the last group's colon is taken back.
    size_t before = runStart < 0 ? 8 : static_cast<size_t>(runStart);
    for (size_t i = 0; i < before; i++) {
        out = appendGroup(out, bytes[2 * i], bytes[2 * i + 1]);
        *out++ = ':';
    }
    if (runStart < 0) {
        return out - 1;
    }
    if (runStart == 0) *out++ = ':';
    *out++ = ':';
    if (runEnd == 8) {
        return out;
    }
    for (size_t i = static_cast<size_t>(runEnd); i < 8; i++) {
        out = appendGroup(out, bytes[2 * i], bytes[2 * i + 1]);
        *out++ = ':';
    }
    return out - 1;
}

}  // namespace

void appendAddressText(const AdapterAddress* address, ReportText* text) {
    const sockaddr_in6* socketAddress = static_cast<const sockaddr_in6*>(address->socketAddress);
    if (address->length < static_cast<int>(sizeof(sockaddr_in6)) || socketAddress->sin6_family != AF_INET6) {
        return;
    }
    // The longest text: eight groups of four digits, each with a colon after it while
    // it is written; then "%" and a zone's name, copied with a byte to spare, or the
    // scope's ten digits.
    const size_t longest = 8 * 5 + 1 + IF_NAMESIZE;
    char* start = reserveReportText(text, longest);
    if (start == NULL) {
        return;
    }
    const unsigned char* bytes = socketAddress->sin6_addr.s6_addr;
    char* end = appendAddress(start, bytes);
    uint32_t scope = socketAddress->sin6_scope_id;
    if (scope == 0) {
        text->length += static_cast<size_t>(end - start);
        return;
    }
    *end++ = '%';
    bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;           // fe80::/10
    bool linkLocalMulticast = bytes[0] == 0xFF && (bytes[1] & 0x0F) == 0x02;  // ff02::/16 and the like
    // The name as if_indextoname gives it: the zone's interface, when it exists and
    // its name fits IF_NAMESIZE. A name of plain bytes, as nearly every one is, is
    // copied as it is scanned; any other is escaped as every text of the document is.
    const char* zone = linkLocal || linkLocalMulticast ? address->zone : NULL;
    if (zone != NULL && zone[0] != 0) {
        size_t i = 0;
        while (i < IF_NAMESIZE && plainTextBytes.plain[static_cast<unsigned char>(zone[i])]) {
            end[i] = zone[i];
            i++;
        }
        if (i < IF_NAMESIZE && zone[i] == 0) {
            text->length += static_cast<size_t>(end + i - start);
            return;
        }
        if (strnlen(zone, IF_NAMESIZE) < IF_NAMESIZE) {
            text->length += static_cast<size_t>(end - start);
            appendEscapedText(text, zone);
            return;
        }
    }
    end = appendDecimal(end, scope);
    text->length += static_cast<size_t>(end - start);
}
