// The numeric text of one unicast address on Windows, by the socket library.
#include <string.h>

#include "adapter_report.h"
#include "socket_api.h"

void appendAddressText(const AdapterAddress* address, ReportText* text) {
    // One buffer for the text, cleared first, so that a conversion that fails
    // without writing leaves it empty and the address an empty string.
    char host[512];
    memset(host, 0, sizeof host);
    // NI_NUMERICHOST: the address as digits, never a name looked up. A scoped
    // address keeps the zone suffix the conversion writes. No service is asked for.
    // The result is not examined: a failure leaves host as it was cleared.
    getnameinfo(static_cast<const sockaddr*>(address->socketAddress), static_cast<socklen_t>(address->length),
                host, static_cast<socklen_t>(sizeof host), NULL, 0, NI_NUMERICHOST);
    host[sizeof host - 1] = 0;
    appendEscapedText(text, host);
}
