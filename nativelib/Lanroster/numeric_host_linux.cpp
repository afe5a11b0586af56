// The numeric text of one IPv6 address on Linux, written here rather than by
// getnameinfo: the same bytes that glibc's getnameinfo(NI_NUMERICHOST) writes, at
// a small part of its cost. glibc formats the address as inet_ntop does and, for a
// scoped address, adds "%" and the zone: the interface's name for a link-local or
// link-local multicast address whose interface it finds, the scope's number
// otherwise. It finds the name with if_indextoname, a socket and an ioctl for each
// address; here the name comes from the link dump the source has already read.
#include <netinet/in.h>
#include <string.h>

#include "adapter_report.h"

namespace {

const char hexDigits[] = "0123456789abcdef";

// One 16-bit group in lower-case hex without leading zeros, as "%x" writes it.
char* appendGroup(char* out, unsigned group) {
    if (group >= 0x1000) *out++ = hexDigits[group >> 12];
    if (group >= 0x100) *out++ = hexDigits[(group >> 8) & 0xF];
    if (group >= 0x10) *out++ = hexDigits[(group >> 4) & 0xF];
    *out++ = hexDigits[group & 0xF];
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
    unsigned groups[8];
    for (int i = 0; i < 8; i++) groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            i++;
            continue;
        }
        int start = i;
        while (i < 8 && groups[i] == 0) i++;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }
    if (bestLength < 2) bestStart = -1;

    for (int i = 0; i < 8; i++) {
        if (bestStart >= 0 && i >= bestStart && i < bestStart + bestLength) {
            if (i == bestStart) *out++ = ':';
            continue;
        }
        if (i != 0) *out++ = ':';
        if (i == 6 && bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xFFFF))) {
            for (int b = 12; b < 16; b++) {
                out = appendDecimal(out, bytes[b]);
                if (b != 15) *out++ = '.';
            }
            return out;
        }
        out = appendGroup(out, groups[i]);
    }
    if (bestStart >= 0 && bestStart + bestLength == 8) *out++ = ':';
    return out;
}

}  // namespace

void formatNumericHost(const AdapterAddress* address, char* host, size_t hostSize) {
    const sockaddr_in6* socketAddress = static_cast<const sockaddr_in6*>(address->socketAddress);
    if (address->length < static_cast<int>(sizeof(sockaddr_in6)) || socketAddress->sin6_family != AF_INET6) {
        return;
    }
    // The longest text: eight groups of four digits and seven colons, "%", an
    // interface name or the scope's ten digits, the zero.
    char text[40 + 1 + 16 + 1];
    const unsigned char* bytes = socketAddress->sin6_addr.s6_addr;
    char* end = appendAddress(text, bytes);
    uint32_t scope = socketAddress->sin6_scope_id;
    if (scope != 0) {
        bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;            // fe80::/10
        bool linkLocalMulticast = bytes[0] == 0xFF && (bytes[1] & 0x0F) == 0x02;   // ff02::/16 and the like
        *end++ = '%';
        size_t zoneLength = address->zone != NULL ? strnlen(address->zone, 16) : 0;
        if ((linkLocal || linkLocalMulticast) && zoneLength > 0 && zoneLength < 16) {
            memcpy(end, address->zone, zoneLength);
            end += zoneLength;
        } else {
            end = appendDecimal(end, scope);
        }
    }
    *end = 0;
    size_t length = static_cast<size_t>(end - text);
    // Whole or not at all, as getnameinfo leaves a buffer too small for the text.
    if (length < hostSize) memcpy(host, text, length + 1);
}
