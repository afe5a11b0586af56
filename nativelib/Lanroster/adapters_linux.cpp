// The Linux adapter source: every interface on which IPv6 is enabled, read from
// the kernel over rtnetlink with one link dump and one IPv6 address dump. An
// interface qualifies when it holds an IPv6 address or its disable_ipv6 setting,
// which the link dump carries, reads 0. There is no socket library to start.
#include <errno.h>
#include <linux/if_link.h>
#include <linux/ipv6.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "adapter_report.h"

namespace {

struct Interface {
    int index;
    char name[IF_NAMESIZE];
    unsigned char hardwareAddress[8];
    unsigned hardwareAddressLength;
    bool ipv6Enabled;
};

struct InterfaceAddress {
    int index;       // the interface's
    size_t arrival;  // the place the kernel listed it in
    sockaddr_in6 address;
};

// What the two dumps found: the addresses sorted by interface index, each
// interface's in the kernel's order, then the interfaces sorted by index.
struct Inventory {
    InterfaceAddress* addresses;
    size_t addressCount;
    size_t addressCapacity;
    size_t nextAddress;  // the first address of an interface the link dump has yet to reach
    Interface* interfaces;
    size_t interfaceCount;
    size_t interfaceCapacity;
};

// The first block of each array: large enough that the C library maps it from the
// system rather than the heap, so that growing it later moves pages instead of
// copying bytes, and that on most hosts it never grows at all.
const size_t firstArrayBytes = size_t{256} * 1024;

// Room for one more item in a heap array; false when the heap has none.
bool reserveOne(void** items, size_t count, size_t* capacity, size_t itemSize) {
    if (count < *capacity) {
        return true;
    }
    size_t grown = *capacity == 0 ? firstArrayBytes / itemSize : *capacity * 2;
    void* moved = realloc(*items, grown * itemSize);
    if (moved == NULL) {
        return false;
    }
    *items = moved;
    *capacity = grown;
    return true;
}

// The largest message chunk the kernel puts into one read of a dump.
const size_t receiveBufferSize = 32768;

typedef bool (*MessageHandler)(nlmsghdr* message, Inventory* inventory);

enum DumpOutcome {
    DumpComplete,
    DumpInterrupted,
    DumpFailed
};

// Sends one dump request and hands each answer to handle. A dump that the kernel
// marks interrupted (an interface or address changed while it ran, so what it gave
// may be inconsistent) is reported as such at its first marked message, and read
// no further: the kernel would only go on filling chunks of a picture that is
// already void, and the socket, with the rest of that dump, is closed instead.
// Failed: the kernel refuses, the socket fails, a read is cut short, or the heap
// runs out. The handler is a template argument so that each dump's loop calls its
// own inlined, rather than through a pointer for every message.
template <MessageHandler handle>
DumpOutcome dump(int socketFd, uint16_t type, uint8_t family, uint32_t sequence, char* buffer,
                 Inventory* inventory) {
    struct {
        nlmsghdr header;
        ifinfomsg body;  // ifaddrmsg is shorter and leads with its family too
        rtattr maskHeader;
        uint32_t mask;
    } request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
    if (type == RTM_GETLINK) {
        // Without the links' traffic counters, which the report does not use: a
        // quarter fewer bytes, so the dump is shorter and fewer changes fall into
        // it. A kernel that does not know the flag ignores it.
        request.maskHeader.rta_type = IFLA_EXT_MASK;
        request.maskHeader.rta_len = RTA_LENGTH(sizeof request.mask);
        request.mask = RTEXT_FILTER_SKIP_STATS;
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body) + RTA_LENGTH(sizeof request.mask);
    }
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.ifi_family = family;
    if (send(socketFd, &request, request.header.nlmsg_len, 0) < 0) {
        return DumpFailed;
    }

    for (;;) {
        iovec vector = {buffer, receiveBufferSize};
        msghdr received;
        memset(&received, 0, sizeof received);
        received.msg_iov = &vector;
        received.msg_iovlen = 1;
        ssize_t length = recvmsg(socketFd, &received, 0);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0 || (received.msg_flags & MSG_TRUNC) != 0) {
            return DumpFailed;
        }
        size_t remaining = static_cast<size_t>(length);
        for (nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return DumpFailed;
            }
            if ((message->nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
                return DumpInterrupted;
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                return DumpComplete;
            }
            if (!handle(message, inventory)) {
                return DumpFailed;
            }
        }
    }
}

// The next attribute from *at on whose type is one of wanted (bit t: type t, none
// above highest, which is below 32), which *at then moves past; NULL when none is
// left before end or a length is malformed. A link's message holds some forty
// attributes of which the report reads three, so the others are stepped over by
// their length alone, unchecked against end: one that runs past it carries the
// walk past end, which stops it as a malformed length would. The attribute
// returned lies whole before end.
inline const rtattr* nextWanted(const char** at, const char* end, uint32_t wanted, unsigned highest) {
    const char* next = *at;
    *at = end;
    if (end - next < static_cast<ptrdiff_t>(sizeof(rtattr))) {
        return NULL;
    }
    const char* lastHeader = end - sizeof(rtattr);
    do {
        const rtattr* attribute = reinterpret_cast<const rtattr*>(next);
        size_t length = attribute->rta_len;
        unsigned type = attribute->rta_type;
        if (length < sizeof(rtattr)) break;
        next += RTA_ALIGN(length);
        if (type <= highest && (wanted >> type & 1) != 0) {
            if (length > static_cast<size_t>(end - reinterpret_cast<const char*>(attribute))) break;
            *at = next;
            return attribute;
        }
    } while (next <= lastHeader);
    return NULL;
}

inline const char* payloadStart(const rtattr* attribute) {
    return reinterpret_cast<const char*>(attribute) + RTA_LENGTH(0);
}

inline const char* payloadEnd(const rtattr* attribute) {
    return reinterpret_cast<const char*>(attribute) + attribute->rta_len;
}

// An attribute's payload, no longer than the field, copied into it. Where the
// message goes on for the whole field, as it does but at its very end, the field
// is filled whole by a few moves rather than a call; what lies past the payload
// has no meaning there.
inline void copyPayload(void* field, size_t fieldSize, const rtattr* attribute, const char* end) {
    const char* payload = payloadStart(attribute);
    if (end - payload >= static_cast<ptrdiff_t>(fieldSize)) {
        memcpy(field, payload, fieldSize);
    } else {
        memcpy(field, payload, RTA_PAYLOAD(attribute));
    }
}

// disable_ipv6 from the link's IPv6 settings; true when they are absent, which is
// when the interface has no IPv6 at all.
bool ipv6Disabled(const rtattr* afSpec) {
    const char* at = payloadStart(afSpec);
    if (const rtattr* family = nextWanted(&at, payloadEnd(afSpec), 1u << AF_INET6, AF_INET6)) {
        const char* inFamily = payloadStart(family);
        const rtattr* setting =
            nextWanted(&inFamily, payloadEnd(family), 1u << IFLA_INET6_CONF, IFLA_INET6_CONF);
        if (setting != NULL) {
            // An array of 32-bit values indexed by the DEVCONF_ numbers.
            if (RTA_PAYLOAD(setting) < (DEVCONF_DISABLE_IPV6 + 1) * sizeof(int32_t)) return true;
            int32_t disabled;
            memcpy(&disabled, payloadStart(setting) + DEVCONF_DISABLE_IPV6 * sizeof(int32_t),
                   sizeof disabled);
            return disabled != 0;
        }
    }
    return true;
}

// Interfaces and addresses alike lead with an interface's index, by which both
// lists are ordered.
static_assert(offsetof(Interface, index) == 0 && offsetof(InterfaceAddress, index) == 0,
              "the index leads each record");

int leadingIndex(const void* item) { return *static_cast<const int*>(item); }

int compareIndex(const void* left, const void* right) {
    int a = leadingIndex(left), b = leadingIndex(right);
    return (a > b) - (a < b);
}

// Sorts the items by index with compare, unless they are in that order already,
// as recent kernels list both links and addresses.
void orderByIndex(void* items, size_t count, size_t itemSize, int (*compare)(const void*, const void*)) {
    const char* bytes = static_cast<const char*>(items);
    for (size_t i = 1; i < count; i++) {
        if (leadingIndex(bytes + (i - 1) * itemSize) > leadingIndex(bytes + i * itemSize)) {
            qsort(items, count, itemSize, compare);
            return;
        }
    }
}

// By interface index and then by the kernel's order, which the sort would not keep
// by itself.
int compareAddressPlace(const void* left, const void* right) {
    int byIndex = compareIndex(left, right);
    if (byIndex != 0) return byIndex;
    size_t a = static_cast<const InterfaceAddress*>(left)->arrival;
    size_t b = static_cast<const InterfaceAddress*>(right)->arrival;
    return (a > b) - (a < b);
}

// Whether the address dump found an address of the interface. Recent kernels list
// links in index order, the order the addresses are sorted in, so the addresses
// next in line answer without a search when they are the interface's own.
bool hasAddresses(Inventory* inventory, int index) {
    const InterfaceAddress* addresses = inventory->addresses;
    size_t count = inventory->addressCount;
    size_t next = inventory->nextAddress;
    if (next < count && addresses[next].index == index) {
        while (next < count && addresses[next].index == index) next++;
        inventory->nextAddress = next;
        return true;
    }
    return count != 0 && bsearch(&index, addresses, count, sizeof *addresses, compareIndex) != NULL;
}

bool addInterface(nlmsghdr* message, Inventory* inventory) {
    if (message->nlmsg_type != RTM_NEWLINK || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return true;
    }
    ifinfomsg* link = static_cast<ifinfomsg*>(NLMSG_DATA(message));
    if (!reserveOne(reinterpret_cast<void**>(&inventory->interfaces), inventory->interfaceCount,
                    &inventory->interfaceCapacity, sizeof(Interface))) {
        return false;
    }
    Interface* found = &inventory->interfaces[inventory->interfaceCount];
    memset(found, 0, sizeof *found);
    found->index = link->ifi_index;

    // The first of each attribute the report reads; the walk ends once it has them
    // all. An interface with an address is reported whatever its IPv6 settings say,
    // so for those, which come last of the three, the walk ends before them.
    const char* at = reinterpret_cast<const char*>(IFLA_RTA(link));
    const char* end = reinterpret_cast<const char*>(message) + message->nlmsg_len;
    uint32_t unread = 1u << IFLA_IFNAME | 1u << IFLA_ADDRESS;
    if (!hasAddresses(inventory, found->index)) unread |= 1u << IFLA_AF_SPEC;
    bool named = false;
    while (unread != 0) {
        const rtattr* attribute = nextWanted(&at, end, unread, IFLA_AF_SPEC);
        if (attribute == NULL) break;
        unsigned type = attribute->rta_type;
        unread &= ~(1u << type);
        size_t payload = RTA_PAYLOAD(attribute);
        switch (type) {
        case IFLA_IFNAME:
            if (payload > 0 && payload <= sizeof found->name) {
                copyPayload(found->name, sizeof found->name, attribute, end);
                found->name[payload - 1] = 0;
                named = true;
            }
            break;
        case IFLA_ADDRESS:
            // A longer link-layer address is no hardware address the report can hold.
            if (payload <= sizeof found->hardwareAddress) {
                copyPayload(found->hardwareAddress, sizeof found->hardwareAddress, attribute, end);
                found->hardwareAddressLength = static_cast<unsigned>(payload);
            }
            break;
        case IFLA_AF_SPEC:
            found->ipv6Enabled = !ipv6Disabled(attribute);
            break;
        }
    }
    if (named) {
        inventory->interfaceCount++;
    }
    return true;
}

bool addAddress(nlmsghdr* message, Inventory* inventory) {
    if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return true;
    }
    ifaddrmsg* header = static_cast<ifaddrmsg*>(NLMSG_DATA(message));
    if (header->ifa_family != AF_INET6) {
        return true;
    }
    // IFA_LOCAL, when present, is the interface's own address and IFA_ADDRESS the
    // peer's; otherwise IFA_ADDRESS is the interface's own.
    const void* local = NULL;
    const void* address = NULL;
    const char* at = reinterpret_cast<const char*>(IFA_RTA(header));
    const char* end = reinterpret_cast<const char*>(message) + message->nlmsg_len;
    while (const rtattr* attribute = nextWanted(&at, end, 1u << IFA_LOCAL | 1u << IFA_ADDRESS, IFA_LOCAL)) {
        if (RTA_PAYLOAD(attribute) != sizeof(in6_addr)) continue;
        if (attribute->rta_type == IFA_LOCAL) local = payloadStart(attribute);
        if (attribute->rta_type == IFA_ADDRESS) address = payloadStart(attribute);
    }
    if (local != NULL) address = local;
    if (address == NULL) {
        return true;
    }
    if (!reserveOne(reinterpret_cast<void**>(&inventory->addresses), inventory->addressCount,
                    &inventory->addressCapacity, sizeof(InterfaceAddress))) {
        return false;
    }
    InterfaceAddress* added = &inventory->addresses[inventory->addressCount];
    added->index = static_cast<int>(header->ifa_index);
    added->arrival = inventory->addressCount++;
    memset(&added->address, 0, sizeof added->address);
    added->address.sin6_family = AF_INET6;
    memcpy(&added->address.sin6_addr, address, sizeof(in6_addr));
    // A link-scoped address means nothing without its zone: the conversion writes
    // it as the interface's name, or its number where getnameinfo would.
    const unsigned char* bytes = static_cast<const unsigned char*>(address);
    bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;  // fe80::/10
    if (header->ifa_scope == RT_SCOPE_LINK || linkLocal) {
        added->address.sin6_scope_id = header->ifa_index;
    }
    return true;
}

// How long a dump is read again while the kernel marks it interrupted, before the
// interruptions count as a failure: until at least leastReadings readings have
// been made and at least readingBudgetMs have passed since the first. The time
// keeps a host whose readings are slow, where each is the likelier to be
// interrupted, from running out of readings in a moment of churn; the count keeps
// a host whose readings take seconds from being given only one or two. A host
// that never settles gets its failure message after the three seconds, or after
// the readings where those take longer (docs/lanroster.md has the measurements).
const int leastReadings = 32;
const long readingBudgetMs = 3000;

long elapsedMs(const timespec* since) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since->tv_sec) * 1000L + (now.tv_nsec - since->tv_nsec) / 1000000L;
}

// Reads one dump whole, from the start again while the kernel marks it
// interrupted, within the budget above. Each reading has a socket of its own:
// closing the socket abandons an interrupted dump at once, so that the next
// reading starts just after the change that interrupted the last one, the moment
// when the next change is furthest away. Nothing of an interrupted reading is kept
// (count, the items it found, goes back to 0 each time).
template <MessageHandler handle>
DumpOutcome dumpWhole(uint16_t type, uint8_t family, uint32_t* sequence, char* buffer, Inventory* inventory,
                      size_t* count) {
    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (int readings = 1;; readings++) {
        int socketFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socketFd < 0) {
            return DumpFailed;
        }
        *count = 0;
        DumpOutcome outcome = dump<handle>(socketFd, type, family, ++*sequence, buffer, inventory);
        close(socketFd);
        if (outcome != DumpInterrupted ||
            (readings >= leastReadings && elapsedMs(&started) >= readingBudgetMs)) {
            return outcome;
        }
    }
}

// Reads the IPv6 addresses and then the links, each dump again when the kernel
// marked it interrupted. Only the interrupted one is read again: each is a
// consistent picture of its own, and the two are read one after the other however
// they came, so an address whose interface has gone by the link dump is dropped,
// as when neither was interrupted. The addresses come first so that the link walk
// knows which interfaces have one. False when a dump failed, or every reading of
// one within the budget was interrupted.
bool readInventory(Inventory* inventory) {
    char* buffer = static_cast<char*>(malloc(receiveBufferSize));
    if (buffer == NULL) {
        return false;
    }
    uint32_t sequence = 0;
    DumpOutcome outcome =
        dumpWhole<addAddress>(RTM_GETADDR, AF_INET6, &sequence, buffer, inventory, &inventory->addressCount);
    // In index order for the link walk, which asks of each interface whether it has
    // an address, and for the pairing after it.
    if (outcome == DumpComplete) {
        orderByIndex(inventory->addresses, inventory->addressCount, sizeof(InterfaceAddress),
                     compareAddressPlace);
        outcome = dumpWhole<addInterface>(RTM_GETLINK, AF_UNSPEC, &sequence, buffer, inventory,
                                          &inventory->interfaceCount);
    }
    // The report lists the interfaces by index.
    if (outcome == DumpComplete) {
        orderByIndex(inventory->interfaces, inventory->interfaceCount, sizeof(Interface), compareIndex);
    }
    free(buffer);
    return outcome == DumpComplete;
}

// Writes the report of the interfaces with IPv6, in index order.
bool writeInventory(Inventory* inventory) {
    AdapterRecord* records =
        static_cast<AdapterRecord*>(malloc((inventory->interfaceCount + 1) * sizeof(AdapterRecord)));
    AdapterAddress* addresses =
        static_cast<AdapterAddress*>(malloc((inventory->addressCount + 1) * sizeof(AdapterAddress)));
    if (records == NULL || addresses == NULL) {
        free(records);
        free(addresses);
        reportWriteFailure();
        return false;
    }
    // Interfaces and addresses are both in index order, so one pass pairs them; an
    // address whose interface has gone by the link dump is passed over.
    size_t recordCount = 0, placed = 0, next = 0;
    for (size_t i = 0; i < inventory->interfaceCount; i++) {
        const Interface* interface = &inventory->interfaces[i];
        while (next < inventory->addressCount && inventory->addresses[next].index < interface->index) next++;
        size_t first = placed;
        while (next < inventory->addressCount && inventory->addresses[next].index == interface->index) {
            AdapterAddress* slot = &addresses[placed++];
            slot->socketAddress = &inventory->addresses[next++].address;
            slot->length = sizeof(sockaddr_in6);
            // A scoped address's zone is its own interface, whose name the
            // conversion writes instead of asking the kernel for it again.
            slot->zone = interface->name;
        }
        if (!interface->ipv6Enabled && placed == first) continue;
        AdapterRecord* record = &records[recordCount++];
        record->name = interface->name;
        memcpy(record->hardwareAddress, interface->hardwareAddress, sizeof record->hardwareAddress);
        record->hardwareAddressLength = interface->hardwareAddressLength;
        record->addresses = &addresses[first];
        record->addressCount = placed - first;
    }
    if (recordCount == 0) {
        free(records);
        free(addresses);
        reportEnumerationFailure();
        return false;
    }

    bool written = writeAdapterReport(records, recordCount);
    free(records);
    free(addresses);
    return written;
}

}  // namespace

bool startSocketLibrary() { return true; }

void stopSocketLibrary() {}

bool printAdapters() {
    Inventory inventory;
    memset(&inventory, 0, sizeof inventory);
    bool written;
    if (!readInventory(&inventory)) {
        reportEnumerationFailure();
        written = false;
    } else {
        written = writeInventory(&inventory);
    }
    free(inventory.interfaces);
    free(inventory.addresses);
    return written;
}
