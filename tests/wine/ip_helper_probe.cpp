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
//   ip-helper-probe fill N       N times the enumeration Lanroster.exe makes: a
//                              sizing call, then calls into blocks of the size named
//                              and its headroom until one succeeds; prints as JSON
//                              how many runs needed how many filling calls (64 or
//                              more count as 64) and the mean time of a run, for
//                              example {"calls":{"1":99,"2":1},"ms":31.5}.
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
            ULONG second =
                GetAdaptersAddresses(AF_INET6, flags, NULL, static_cast<IP_ADAPTER_ADDRESSES*>(block), &size);
            free(block);
            if (second == ERROR_BUFFER_OVERFLOW) grown++;
        }
        printf("%d\n", grown);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "fill") == 0) {
        const int most = 64;
        int runs[most + 1] = {0};
        const int count = atoi(argv[2]);
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        for (int i = 0; i < count; i++) {
            ULONG size = 0;
            if (GetAdaptersAddresses(AF_INET6, flags, NULL, NULL, &size) != ERROR_BUFFER_OVERFLOW) return 1;
            int calls = 0;
            ULONG result = ERROR_BUFFER_OVERFLOW;
            while (result == ERROR_BUFFER_OVERFLOW && calls < most) {
                // The headroom Lanroster.exe gives: half again, at least 15 KB.
                size += size / 2 > 15 * 1024 ? size / 2 : 15 * 1024;
                void* block = malloc(size);
                if (block == NULL) return 1;
                result = GetAdaptersAddresses(AF_INET6, flags, NULL,
                                              static_cast<IP_ADAPTER_ADDRESSES*>(block), &size);
                free(block);
                calls++;
            }
            if (result != ERROR_SUCCESS && result != ERROR_BUFFER_OVERFLOW) return 1;
            runs[calls]++;
        }
        QueryPerformanceCounter(&end);
        const char* separator = "{\"calls\":{";
        for (int calls = 1; calls <= most; calls++) {
            if (runs[calls] == 0) continue;
            printf("%s\"%d\":%d", separator, calls, runs[calls]);
            separator = ",";
        }
        double elapsed = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                         static_cast<double>(frequency.QuadPart);
        printf("},\"ms\":%.1f}\n", count > 0 ? elapsed / count : 0.0);
        return 0;
    }
    ULONG size = 0;
    return GetAdaptersAddresses(AF_INET6, flags, NULL, NULL, &size) == ERROR_BUFFER_OVERFLOW ? 0 : 1;
}
