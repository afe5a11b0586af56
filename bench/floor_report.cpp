// The floors the report program is measured against, each the least a program can
// do and still know some of what the report says:
//
//   lanroster-floor dumps        the same two kernel dumps the report reads, each
//                                message's attributes walked once: the limit
//   lanroster-floor getnameinfo  that, and one getnameinfo per IPv6 address as it
//                                comes, as the report once converted them
//   lanroster-floor getifaddrs   glibc's getifaddrs and freeifaddrs, the usual way
//                                a program lists interfaces and their addresses
//
// None of them stores, sorts or writes anything.
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

char buffer[32768];
volatile size_t seen = 0;
bool convert = false;

void walkLink(nlmsghdr* message) {
    ifinfomsg* link = static_cast<ifinfomsg*>(NLMSG_DATA(message));
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        seen = seen + attribute->rta_type;
    }
}

void walkAddress(nlmsghdr* message) {
    ifaddrmsg* header = static_cast<ifaddrmsg*>(NLMSG_DATA(message));
    const void* address = NULL;
    int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ifaddrmsg)));
    for (rtattr* attribute = IFA_RTA(header); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if ((attribute->rta_type == IFA_LOCAL || attribute->rta_type == IFA_ADDRESS) &&
            RTA_PAYLOAD(attribute) == sizeof(in6_addr)) {
            address = RTA_DATA(attribute);
        }
    }
    if (address == NULL || !convert) return;
    sockaddr_in6 socketAddress;
    memset(&socketAddress, 0, sizeof socketAddress);
    socketAddress.sin6_family = AF_INET6;
    memcpy(&socketAddress.sin6_addr, address, sizeof(in6_addr));
    if (header->ifa_scope == RT_SCOPE_LINK) socketAddress.sin6_scope_id = header->ifa_index;
    char host[512];
    getnameinfo(reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress, host, sizeof host, NULL, 0,
                NI_NUMERICHOST);
    seen = seen + static_cast<unsigned char>(host[0]);
}

// The request the report makes: the links without their traffic counters.
bool dump(int socketFd, uint16_t type, uint8_t family, void (*walk)(nlmsghdr*)) {
    struct {
        nlmsghdr header;
        ifinfomsg body;
        rtattr maskHeader;
        uint32_t mask;
    } request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ifi_family = family;
    if (type == RTM_GETLINK) {
        request.maskHeader.rta_type = IFLA_EXT_MASK;
        request.maskHeader.rta_len = RTA_LENGTH(sizeof request.mask);
        request.mask = RTEXT_FILTER_SKIP_STATS;
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body) + RTA_LENGTH(sizeof request.mask);
    }
    if (send(socketFd, &request, request.header.nlmsg_len, 0) < 0) return false;
    for (;;) {
        ssize_t length = recv(socketFd, buffer, sizeof buffer, 0);
        if (length <= 0) return false;
        size_t remaining = static_cast<size_t>(length);
        for (nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) return false;
            walk(message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "getnameinfo";
    if (strcmp(mode, "getifaddrs") == 0) {
        ifaddrs* list;
        if (getifaddrs(&list) != 0) return 1;
        freeifaddrs(list);
        return 0;
    }
    if (strcmp(mode, "getnameinfo") != 0 && strcmp(mode, "dumps") != 0) return 2;
    convert = strcmp(mode, "getnameinfo") == 0;
    int socketFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socketFd < 0) return 1;
    bool read = dump(socketFd, RTM_GETLINK, AF_UNSPEC, walkLink) &&
                dump(socketFd, RTM_GETADDR, AF_INET6, walkAddress);
    close(socketFd);
    return read ? 0 : 1;
}
