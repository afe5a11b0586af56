// The Linux conversion against glibc's getnameinfo(NI_NUMERICHOST), the text it
// replaces: the bytes it appends to the document are the same for a table of special forms and for a million
// generated addresses. A scoped address's zone is given as the report's source
// gives it, the name of the interface whose index the scope is, when that
// interface exists.
#include <gtest/gtest.h>

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "../../nativelib/Lanroster/adapter_report.h"

namespace {

struct Zone {
    uint32_t scope;
    const char* name;  // what the source knows: the interface's name, or none
};

// An interface that exists (loopback, in every namespace) and an index that
// names none.
Zone existingZone() {
    unsigned index = if_nametoindex("lo");
    return {index, "lo"};
}

Zone missingZone() {
    char name[IF_NAMESIZE];
    uint32_t index = 4242;
    while (if_indextoname(index, name) != nullptr) index++;
    return {index, nullptr};
}

std::string describe(const unsigned char* bytes, uint32_t scope) {
    char text[80];
    int at = 0;
    for (int i = 0; i < 16; i++) at += snprintf(text + at, sizeof text - at, "%02x", bytes[i]);
    snprintf(text + at, sizeof text - at, " scope %u", scope);
    return text;
}

// Empty when both conversions write the same bytes; else what each wrote.
std::string difference(const unsigned char* bytes, const Zone& zone) {
    sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    memcpy(address.sin6_addr.s6_addr, bytes, 16);
    address.sin6_scope_id = zone.scope;
    char expected[512];
    memset(expected, 0, sizeof expected);
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, expected, sizeof expected,
                nullptr, 0, NI_NUMERICHOST);
    AdapterAddress given = {&address, static_cast<int>(sizeof address), zone.name};
    ReportText text = {nullptr, 0, 0, false};
    appendAddressText(&given, &text);
    std::string written(text.bytes != nullptr ? text.bytes : "", text.length);
    releaseReportText(&text);
    if (written == expected) return "";
    return describe(bytes, zone.scope) + ": getnameinfo \"" + expected + "\", written \"" + written + "\"";
}

void setGroup(unsigned char* bytes, int group, unsigned value) {
    bytes[2 * group] = static_cast<unsigned char>(value >> 8);
    bytes[2 * group + 1] = static_cast<unsigned char>(value);
}

TEST(AddressTextLinux, SpecialFormsAsGetnameinfoWritesThem) {
    const Zone zones[] = {{0, nullptr}, existingZone(), missingZone()};
    // Leading groups that make an address link-local (fe80::/10, fe80 and febf),
    // link-local multicast (ff02, and ff12 with flags), other multicast, IPv4-mapped
    // and -compatible forms, or nothing special.
    const struct {
        int group;
        unsigned value;
    } leads[] = {{-1, 0},     {0, 0xFE80}, {0, 0xFEBF}, {0, 0xFEC0}, {0, 0xFF02},
                 {0, 0xFF12}, {0, 0xFF05}, {5, 0xFFFF}, {0, 0x2001}, {4, 0xFFFF}};
    const unsigned values[] = {0x1, 0xABCD, 0x0A0B, 0xFFFF, 0x00F0};
    int compared = 0;
    // Every pattern of zero and non-zero groups: every run of zeros, of every length
    // and place, and ties between equal runs, under every lead and zone.
    for (unsigned pattern = 0; pattern < 256; pattern++) {
        for (unsigned value : values) {
            for (const auto& lead : leads) {
                for (const Zone& zone : zones) {
                    unsigned char bytes[16] = {0};
                    for (int group = 0; group < 8; group++) {
                        if (pattern & (1u << group))
                            setGroup(bytes, group, value + static_cast<unsigned>(group));
                    }
                    if (lead.group >= 0) setGroup(bytes, lead.group, lead.value);
                    std::string differs = difference(bytes, zone);
                    EXPECT_EQ(differs, "");
                    compared++;
                }
            }
        }
    }
    EXPECT_EQ(compared, 256 * 5 * 10 * 3);
}

// A small generator of its own, so that every run compares the same addresses.
uint64_t nextRandom(uint64_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

TEST(AddressTextLinux, AMillionGeneratedAddressesAsGetnameinfoWritesThem) {
    const Zone zones[] = {
        {0, nullptr}, existingZone(), missingZone(), {1u << 31, nullptr}, {0xFFFFFFFFu, nullptr}};
    uint64_t state = 0x9E3779B97F4A7C15u;
    int differences = 0;
    for (int n = 0; n < 1000000; n++) {
        uint64_t high = nextRandom(&state), low = nextRandom(&state), shape = nextRandom(&state);
        unsigned char bytes[16];
        for (int i = 0; i < 8; i++) {
            bytes[i] = static_cast<unsigned char>(high >> (8 * i));
            bytes[8 + i] = static_cast<unsigned char>(low >> (8 * i));
        }
        // Most groups zero half the time, small a quarter of the time, so that runs
        // of zeros and short groups come often.
        for (int group = 0; group < 8; group++) {
            unsigned kind = (shape >> (2 * group)) & 3;
            if (kind < 2) setGroup(bytes, group, 0);
            if (kind == 2) bytes[2 * group] = 0;
        }
        unsigned lead = (shape >> 16) & 7;
        if (lead == 0) setGroup(bytes, 0, 0xFE80);
        if (lead == 1) setGroup(bytes, 0, 0xFF02);
        const Zone& zone = zones[(shape >> 20) % 5];
        std::string differs = difference(bytes, zone);
        if (!differs.empty() && ++differences <= 20) ADD_FAILURE() << differs;
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
