// ip-helper-probe: imports IP Helper the ordinary way, by name, for two tests.
//
//   ip-helper-probe            one sizing call; exit code 0 when IP Helper answered
//                              as it should, 1 when not. The control of the
//                              planted-DLL test: run beside a planted iphlpapi.dll,
//                              it shows that Windows takes that one.
//   ip-helper-probe twice N    N times a sizing call and a call into a block of the
//                              size it named; prints how many of the second calls
//                              found the list grown (ERROR_BUFFER_OVERFLOW), which
//                              shows that a churn test's churn bites.
#include <winsock2.h>
#include <iphlpapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                        GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_FRIENDLY_NAME;
    if (argc == 3 && strcmp(argv[1], "twice") == 0) {
        int grown = 0;
        for (int i = 0; i < atoi(argv[2]); i++) {
            ULONG size = 0;
            if (GetAdaptersAddresses(AF_INET6, flags, NULL, NULL, &size) != ERROR_BUFFER_OVERFLOW) return 1;
            void* block = malloc(size);
            if (block == NULL) return 1;
            ULONG second = GetAdaptersAddresses(AF_INET6, flags, NULL, static_cast<IP_ADAPTER_ADDRESSES*>(block), &size);
            free(block);
            if (second == ERROR_BUFFER_OVERFLOW) grown++;
        }
        printf("%d\n", grown);
        return 0;
    }
    ULONG size = 0;
    return GetAdaptersAddresses(AF_INET6, flags, NULL, NULL, &size) == ERROR_BUFFER_OVERFLOW ? 0 : 1;
}
