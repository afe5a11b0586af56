// A program that imports IP Helper the ordinary way, by name: the control of the
// planted-DLL test, which shows that the planted DLL is found where Windows looks
// for an imported DLL. Exit code 0 when IP Helper answered, 1 when it did not.
#include <winsock2.h>
#include <iphlpapi.h>

int main() {
    ULONG size = 0;
    return GetAdaptersAddresses(AF_INET6, 0, NULL, NULL, &size) == ERROR_BUFFER_OVERFLOW ? 0 : 1;
}
