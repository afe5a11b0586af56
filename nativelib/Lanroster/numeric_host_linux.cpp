// The numeric text of one IPv6 address on Linux, written straight into the
// document rather than by getnameinfo: the same bytes that glibc's
// getnameinfo(NI_NUMERICHOST) writes, at a small part of its cost. glibc formats
// the address as inet_ntop does and, for a scoped address, adds "%" and the zone:
// the interface's name for a link-local or link-local multicast address whose
// interface it finds, the scope's number otherwise. It finds the name with
// if_indextoname, a socket and an ioctl for each address; here the name comes from
// the link dump the source has already read.
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>

#include "adapter_report.h"

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Each byte's two lower-case hex digits, and for each pattern of zero groups in an
// address (bit i set: group i is zero) the longest run of two or more of them, the
// first of equal runs: the run inet_ntop writes as "::". Both made by the compiler.
struct Tables {
    char hexPairs[512];
    signed char runStart[256];
    signed char runLength[256];
    constexpr Tables() : hexPairs(), runStart(), runLength() {
        for (int byte = 0; byte < 256; byte++) {
            hexPairs[2 * byte] = hexDigits[byte >> 4];
            hexPairs[2 * byte + 1] = hexDigits[byte & 0xF];
        }
        for (int zeros = 0; zeros < 256; zeros++) {
            int bestStart = -1, bestLength = 0;
            for (int i = 0; i < 8;) {
                if ((zeros >> i & 1) == 0) {
                    i++;
                    continue;
                }
                int start = i;
                while (i < 8 && (zeros >> i & 1) != 0) i++;
                if (i - start > bestLength) {
                    bestStart = start;
                    bestLength = i - start;
                }
            }
            runStart[zeros] = static_cast<signed char>(bestLength >= 2 ? bestStart : -1);
            runLength[zeros] = static_cast<signed char>(bestLength >= 2 ? bestLength : 0);
        }
    }
};
constexpr Tables tables;

// One 16-bit group in lower-case hex without leading zeros, as "%x" writes it.
inline char* appendGroup(char* out, unsigned high, unsigned low) {
    if (high != 0) {
        if (high >= 0x10) {
            memcpy(out, tables.hexPairs + 2 * high, 2);
            out += 2;
        } else {
            *out++ = hexDigits[high];
        }
        memcpy(out, tables.hexPairs + 2 * low, 2);
        return out + 2;
    }
    if (low >= 0x10) {
        memcpy(out, tables.hexPairs + 2 * low, 2);
        return out + 2;
    }
    *out++ = hexDigits[low];
    return out;
}

char* appendDecimal(char* out, unsigned value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// inet_ntop's form: the longest run of two or more zero groups (the first of equal
// runs) as "::", and the last 32 bits as a dotted IPv4 address when the address
// is IPv4-compatible (96 zero bits, then anything but a run of zeros that "::1"
// would take) or IPv4-mapped (80 zero bits, then ffff).
char* appendAddress(char* out, const unsigned char* bytes) {
    // A group is zero whichever order its two bytes are loaded in.
    uint16_t groups[8];
    memcpy(groups, bytes, sizeof groups);
    unsigned zeros = static_cast<unsigned>(groups[0] == 0) | static_cast<unsigned>(groups[1] == 0) << 1 |
                     static_cast<unsigned>(groups[2] == 0) << 2 | static_cast<unsigned>(groups[3] == 0) << 3 |
                     static_cast<unsigned>(groups[4] == 0) << 4 | static_cast<unsigned>(groups[5] == 0) << 5 |
                     static_cast<unsigned>(groups[6] == 0) << 6 | static_cast<unsigned>(groups[7] == 0) << 7;
    int runStart = tables.runStart[zeros];
    int runEnd = runStart + tables.runLength[zeros];
    if (runStart == 0 && (runEnd == 6 || (runEnd == 5 && bytes[10] == 0xFF && bytes[11] == 0xFF))) {
        *out++ = ':';
        *out++ = ':';
        if (runEnd == 5) {
            memcpy(out, "ffff:", 5);
            out += 5;
        }
        for (int b = 12; b < 16; b++) {
            out = appendDecimal(out, bytes[b]);
            if (b != 15) *out++ = '.';
        }
        return out;
    }
    // The groups before the run, "::" for it, the groups after it; with no run,
    // all eight joined by colons.
    int before = runStart < 0 ? 8 : runStart;
    for (int i = 0; i < before; i++) {
        if (i != 0) *out++ = ':';
        out = appendGroup(out, bytes[2 * i], bytes[2 * i + 1]);
    }
    if (runStart < 0) {
        return out;
    }
    *out++ = ':';
    *out++ = ':';
    for (int i = runEnd; i < 8; i++) {
        if (i != runEnd) *out++ = ':';
        out = appendGroup(out, bytes[2 * i], bytes[2 * i + 1]);
    }
    return out;
}

}  // namespace

void appendNumericHost(const AdapterAddress* address, ReportText* text) {
    const sockaddr_in6* socketAddress = static_cast<const sockaddr_in6*>(address->socketAddress);
    if (address->length < static_cast<int>(sizeof(sockaddr_in6)) || socketAddress->sin6_family != AF_INET6) {
        return;
    }
    // The longest text before the zone: eight groups of four digits and seven
    // colons; then "%" and the scope's ten digits, or a name escaped on its own.
    const size_t longest = 39 + 1 + 10;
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
    // The name as if_indextoname gives it: the zone's interface, when it exists
    // and its name fits IF_NAMESIZE.
    bool named = (linkLocal || linkLocalMulticast) && address->zone != NULL && address->zone[0] != 0 &&
                 strnlen(address->zone, 16) < 16;
    if (!named) {
        end = appendDecimal(end, scope);
    }
    text->length += static_cast<size_t>(end - start);
    if (named) {
        appendEscapedText(text, address->zone);
    }
}
