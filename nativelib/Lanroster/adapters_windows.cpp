// The Windows adapter source: the adapters that IP Helper reports for IPv6. One
// sizing call, then a call that fills a block of the size it named and some room
// to spare, read again when the list outgrew even that. Also the socket library's
// start and stop, which the numeric conversion needs.
#include <stdlib.h>

#include "adapter_report.h"
#include "ip_helper_api.h"

namespace {

// Unicast addresses only, with prefixes, and without the friendly names the report
// does not use.
const ULONG adapterFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                           GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_FRIENDLY_NAME;  // 0x3E

// The room the filling call is given beyond the size the list needed when it was
// last named. Adapters that come between two calls a few milliseconds apart then
// fit, instead of making the call fail and the list be read again: half again
// holds a list that grew by up to half, and 15 KB, the size Microsoft suggests to
// start from, a few dozen adapters when the list is short.
const ULONG minimumHeadroom = 15 * 1024;

// How many blocks the filling call may be given. With the headroom, a call
// overflows only when the list grew by more than half within one enumeration.
// Under Wine, whose list of adapters only ever grows, with veth pairs coming and
// going several times during each enumeration, none of 230 enumerations (among 100
// and 400 interfaces) needed a second block, where without the headroom half the
// second calls overflowed. Eight blocks in a row would take a list that grew
// 25-fold during one run; each attempt costs one enumeration, and the bound keeps
// a list that never stops growing from holding the program forever.
const int fillAttempts = 8;

// Plain ASCII, widened unit by unit where the path is put together.
const char ipHelperFile[] = "\\iphlpapi.dll";
const UINT ipHelperFileLength = sizeof ipHelperFile - 1;

typedef ULONG(WINAPI* GetAdaptersAddressesCall)(ULONG family, ULONG flags, void* reserved,
                                                IP_ADAPTER_ADDRESSES* adapterAddresses, ULONG* sizePointer);

// IP Helper is not one of the DLLs Windows maps from its known set, so a plain
// import would be looked for in the program's folder first, where anyone could
// put a DLL of that name. It is loaded by its full path in the system folder
// instead. LOAD_WITH_ALTERED_SEARCH_PATH makes the DLLs it needs in turn be looked
// for beside it, in the system folder, rather than beside the program; unlike
// LOAD_LIBRARY_SEARCH_SYSTEM32 it is understood by every Windows from 6.0 on.
HMODULE loadIpHelper() {
    // GetSystemDirectoryW: the length without the terminating zero when the path
    // fits, the size needed when it does not, 0 on failure. The file name must fit
    // after it.
    WCHAR path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + ipHelperFileLength >= MAX_PATH) {
        return NULL;
    }
    for (UINT i = 0; i <= ipHelperFileLength; i++) {
        path[length + i] = static_cast<WCHAR>(ipHelperFile[i]);
    }
    // NULL when the file cannot be loaded; the handle is released with FreeLibrary.
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Writes the document for the chain in the block. The records point into the
// chain, which outlives them.
bool writeAdapterChain(const IP_ADAPTER_ADDRESSES* chain) {
    size_t adapterCount = 0, addressCount = 0;
    for (const IP_ADAPTER_ADDRESSES* adapter = chain; adapter != NULL; adapter = adapter->Next) {
        adapterCount++;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != NULL;
             unicast = unicast->Next) {
            addressCount++;
        }
    }

    // One block holds the records and, after them, every address of every adapter.
    size_t recordBytes = adapterCount * sizeof(AdapterRecord);
    void* lists = malloc(recordBytes + addressCount * sizeof(AdapterAddress) + 1);
    if (lists == NULL) {
        reportWriteFailure();
        return false;
    }
    AdapterRecord* records = static_cast<AdapterRecord*>(lists);
    AdapterAddress* addresses = reinterpret_cast<AdapterAddress*>(static_cast<char*>(lists) + recordBytes);

    size_t a = 0, next = 0;
    for (const IP_ADAPTER_ADDRESSES* adapter = chain; adapter != NULL; adapter = adapter->Next, a++) {
        AdapterRecord* record = &records[a];
        record->name = adapter->AdapterName;
        record->hardwareAddressLength =
            adapter->PhysicalAddressLength <= MAX_ADAPTER_ADDRESS_LENGTH ? adapter->PhysicalAddressLength : 0;
        for (unsigned i = 0; i < record->hardwareAddressLength; i++) {
            record->hardwareAddress[i] = adapter->PhysicalAddress[i];
        }
        record->addresses = &addresses[next];
        record->addressCount = 0;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != NULL;
             unicast = unicast->Next) {
            addresses[next].socketAddress = unicast->Address.lpSockaddr;
            addresses[next].length = unicast->Address.iSockaddrLength;
            addresses[next].zone = NULL;  // getnameinfo finds the zone itself
            next++;
            record->addressCount++;
        }
    }

    bool written = writeAdapterReport(records, adapterCount);
    free(lists);
    return written;
}

// Enumerates the adapters and writes the document; the enumeration message and
// false when the adapters could not be had.
bool enumerateAndWrite(GetAdaptersAddressesCall getAdaptersAddresses) {
    // The sizing call succeeds by failing: ERROR_BUFFER_OVERFLOW with the size
    // needed. Any other result, ERROR_NO_DATA among them when no adapter has IPv6,
    // leaves nothing to report.
    ULONG size = 0;
    if (getAdaptersAddresses(AF_INET6, adapterFlags, NULL, NULL, &size) != ERROR_BUFFER_OVERFLOW) {
        reportEnumerationFailure();
        return false;
    }

    for (int attempt = 0; attempt < fillAttempts; attempt++) {
        // A size so large that the headroom would not fit in the call's ULONG is
        // one no heap could give either.
        ULONG headroom = size / 2 > minimumHeadroom ? size / 2 : minimumHeadroom;
        ULONG offered = size + headroom;
        if (offered < size) {
            break;
        }
        size = offered;
        IP_ADAPTER_ADDRESSES* block = static_cast<IP_ADAPTER_ADDRESSES*>(malloc(size));
        if (block == NULL) {
            break;
        }
        // ERROR_SUCCESS: the whole chain is in the block. ERROR_BUFFER_OVERFLOW:
        // adapters came since the size was named and outgrew even the headroom, the
        // block holds nothing to use, and size now names what the list needs.
        // Anything else fails the run.
        ULONG result = getAdaptersAddresses(AF_INET6, adapterFlags, NULL, block, &size);
        if (result == ERROR_SUCCESS) {
            bool written = writeAdapterChain(block);
            free(block);
            return written;
        }
        free(block);
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    reportEnumerationFailure();
    return false;
}

}  // namespace

bool startSocketLibrary() {
    // Version 2.2; 0 means started. The record it fills is not needed.
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stopSocketLibrary() {
    // Once per started library; its result tells the program nothing it could act on.
    WSACleanup();
}

bool printAdapters() {
    // Without IP Helper, or without its function, the adapters cannot be enumerated.
    HMODULE ipHelper = loadIpHelper();
    if (ipHelper == NULL) {
        reportEnumerationFailure();
        return false;
    }
    // The function's address, or NULL; it stays valid while the module is loaded.
    // The cast goes through the type GCC takes for "any function".
    GetAdaptersAddressesCall getAdaptersAddresses = reinterpret_cast<GetAdaptersAddressesCall>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(ipHelper, "GetAdaptersAddresses")));
    bool written = false;
    if (getAdaptersAddresses == NULL) {
        reportEnumerationFailure();
    } else {
        written = enumerateAndWrite(getAdaptersAddresses);
    }
    // Its result is not examined: the run's outcome is already settled.
    FreeLibrary(ipHelper);
    return written;
}
