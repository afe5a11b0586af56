// The Linux adapter source over a kernel of the test's own: socket, send, recvmsg
// and close are wrapped at link time, and each test scripts the answers to the
// program's requests as rtnetlink messages, in orders and shapes a live namespace
// does not give: dumps out of index order, an address whose interface is gone,
// peer addresses, malformed attributes, interrupted dumps and kernel errors. The
// report and the messages are read back from standard output and error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/ipv6.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../nativelib/Lanroster/adapter_report.h"
#include "../doubles/heap_ledger.h"

namespace {

// The kernel's side: one answer for each request, in the order of the requests,
// each answer the chunks that successive reads return. The clock the program reads
// is the kernel's too: each read of a chunk takes msPerRead of it.
struct Kernel {
    std::vector<std::vector<std::string>> answers;
    std::vector<uint16_t> requests;  // the type of each request made
    std::vector<size_t> chunksRead;  // of each request's answer
    uint32_t sequence;               // the last request's, which the answers carry
    size_t chunk;
    bool open;
    size_t sockets;  // opened
    size_t requestsOnClosedSocket;
    long clockMs;
    long msPerRead;
};
Kernel kernel;
const int kernelSocket = 4242;

void appendBytes(std::string* to, const void* bytes, size_t size) {
    to->append(static_cast<const char*>(bytes), size);
    to->append(NLMSG_ALIGN(size) - size, '\0');
}

std::string attribute(uint16_t type, const void* payload, size_t size) {
    rtattr header = {static_cast<unsigned short>(RTA_LENGTH(size)), type};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    appendBytes(&bytes, payload, size);
    return bytes;
}

std::string text(uint16_t type, const char* value) { return attribute(type, value, strlen(value) + 1); }

std::string u32(uint16_t type, uint32_t value) { return attribute(type, &value, sizeof value); }

std::string nested(uint16_t type, const std::string& content) {
    return attribute(type, content.data(), content.size());
}

std::string message(uint16_t type, uint16_t flags, const void* header, size_t headerSize,
                    const std::string& attributes) {
    nlmsghdr top = {};
    top.nlmsg_type = type;
    top.nlmsg_flags = static_cast<uint16_t>(NLM_F_MULTI | flags);
    std::string body;
    appendBytes(&body, header, headerSize);
    body += attributes;
    top.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    return std::string(reinterpret_cast<const char*>(&top), sizeof top) + body;
}

// The IPv6 settings as the link dump carries them, disable_ipv6 among them.
std::string ipv6Settings(int32_t disabled) {
    int32_t settings[DEVCONF_MAX] = {};
    settings[DEVCONF_DISABLE_IPV6] = disabled;
    std::string inet6 = u32(IFLA_INET6_FLAGS, 0) + attribute(IFLA_INET6_CONF, settings, sizeof settings);
    return nested(IFLA_AF_SPEC, nested(AF_INET, u32(1, 0)) + nested(AF_INET6, inet6));
}

// Some of the attributes a link carries besides the three the report reads, their
// types on both sides of the highest of those.
const std::string linkFiller = u32(IFLA_MTU, 1500) + u32(IFLA_TXQLEN, 1000) + u32(IFLA_GROUP, 0) +
                               u32(IFLA_MIN_MTU, 68) + u32(IFLA_CARRIER_CHANGES, 2) +
                               text(IFLA_QDISC, "noqueue");

// attributes goes between the name and the rest, when given.
std::string link(int index, const char* name, std::vector<unsigned char> hardware,
                 const std::string& settings, uint16_t flags = 0,
                 const std::string& attributes = linkFiller) {
    ifinfomsg header = {};
    header.ifi_family = AF_UNSPEC;
    header.ifi_index = index;
    std::string all = text(IFLA_IFNAME, name) + attributes;
    if (!hardware.empty()) all += attribute(IFLA_ADDRESS, hardware.data(), hardware.size());
    all += u32(IFLA_LINK, static_cast<uint32_t>(index)) + settings;
    return message(RTM_NEWLINK, flags, &header, sizeof header, all);
}

std::string in6(const char* address) {
    in6_addr bytes;
    EXPECT_EQ(inet_pton(AF_INET6, address, &bytes), 1) << address;
    return std::string(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// An address as the kernel lists it; with a peer, IFA_LOCAL holds the interface's
// own and IFA_ADDRESS the peer's, in the order given.
std::string address(int index, const char* own, uint8_t scope = RT_SCOPE_UNIVERSE, const char* peer = nullptr,
                    bool localFirst = true, uint16_t flags = 0) {
    ifaddrmsg header = {};
    header.ifa_family = AF_INET6;
    header.ifa_prefixlen = 64;
    header.ifa_scope = scope;
    header.ifa_index = static_cast<uint32_t>(index);
    std::string mine = in6(own);
    std::string all;
    if (peer == nullptr) {
        all = attribute(IFA_ADDRESS, mine.data(), mine.size());
    } else {
        std::string theirs = in6(peer);
        std::string local = attribute(IFA_LOCAL, mine.data(), mine.size());
        std::string remote = attribute(IFA_ADDRESS, theirs.data(), theirs.size());
        all = localFirst ? local + remote : remote + local;
    }
    ifa_cacheinfo cache = {};
    all += attribute(IFA_CACHEINFO, &cache, sizeof cache) + u32(IFA_FLAGS, 0);
    return message(RTM_NEWADDR, flags, &header, sizeof header, all);
}

std::string done(uint16_t flags = 0) {
    int32_t status = 0;
    return message(NLMSG_DONE, flags, &status, sizeof status, "");
}

std::string kernelError() {
    nlmsgerr error = {};
    error.error = -EINVAL;
    return message(NLMSG_ERROR, 0, &error, sizeof error, "");
}

const std::vector<unsigned char> loopbackHardware = {0, 0, 0, 0, 0, 0};
std::string loopback() { return link(1, "lo", loopbackHardware, ipv6Settings(0)); }

struct ProgramRun {
    bool written;
    std::string out, err;
};

std::string readBack(FILE* file) {
    std::string content;
    rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    fclose(file);
    return content;
}

// Runs the source over the answers, standard output and error caught in files.
ProgramRun run(const std::vector<std::vector<std::string>>& answers, long msPerRead = 1) {
    kernel = Kernel();
    kernel.answers = answers;
    kernel.clockMs = 1000000;
    kernel.msPerRead = msPerRead;
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    ProgramRun result;
    result.written = printAdapters();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    result.out = readBack(out);
    result.err = readBack(err);
    EXPECT_FALSE(kernel.open) << "the socket is closed";
    return result;
}

const std::string enumerationFailed = "GetAdaptersAddresses() failed...";

}  // namespace

extern "C" {
int __real_close(int fd);

int __real_clock_gettime(clockid_t clock, timespec* now);

int __wrap_socket(int domain, int type, int protocol) {
    if (domain != AF_NETLINK || (type & SOCK_RAW) == 0 || protocol != NETLINK_ROUTE) return -1;
    kernel.open = true;
    kernel.sockets++;
    return kernelSocket;
}

int __wrap_clock_gettime(clockid_t clock, timespec* now) {
    if (clock != CLOCK_MONOTONIC) return __real_clock_gettime(clock, now);
    now->tv_sec = kernel.clockMs / 1000;
    now->tv_nsec = kernel.clockMs % 1000 * 1000000L;
    return 0;
}

ssize_t __wrap_send(int fd, const void* buffer, size_t length, int) {
    if (fd != kernelSocket || length < sizeof(nlmsghdr)) return -1;
    if (!kernel.open) kernel.requestsOnClosedSocket++;
    const nlmsghdr* request = static_cast<const nlmsghdr*>(buffer);
    kernel.requests.push_back(request->nlmsg_type);
    kernel.chunksRead.push_back(0);
    kernel.sequence = request->nlmsg_seq;
    kernel.chunk = 0;
    return static_cast<ssize_t>(length);
}

// The next chunk of the answer to the last request, each message stamped with its
// sequence number; a message scripted with a sequence number keeps it.
ssize_t __wrap_recvmsg(int fd, msghdr* received, int) {
    size_t answer = kernel.requests.size() - 1;
    if (fd != kernelSocket || kernel.requests.empty() || answer >= kernel.answers.size() ||
        kernel.chunk >= kernel.answers[answer].size()) {
        errno = EAGAIN;
        return -1;
    }
    std::string chunk = kernel.answers[answer][kernel.chunk++];
    kernel.chunksRead[answer]++;
    kernel.clockMs += kernel.msPerRead;
    for (size_t at = 0; at + sizeof(nlmsghdr) <= chunk.size();) {
        nlmsghdr* header = reinterpret_cast<nlmsghdr*>(&chunk[at]);
        if (header->nlmsg_seq == 0) header->nlmsg_seq = kernel.sequence;
        at += NLMSG_ALIGN(header->nlmsg_len);
    }
    if (received->msg_iovlen != 1 || received->msg_iov[0].iov_len < chunk.size()) return -1;
    memcpy(received->msg_iov[0].iov_base, chunk.data(), chunk.size());
    received->msg_flags = 0;
    return static_cast<ssize_t>(chunk.size());
}

int __wrap_close(int fd) {
    if (fd != kernelSocket) return __real_close(fd);
    kernel.open = false;
    return 0;
}
}

TEST(LinuxAdapterSource, PairsDumpsInAnyOrderByIndex) {
    // The addresses come first, interface 2's two with interface 3's between.
    // Interface 9 has gone by the link dump; 4 has IPv6 disabled, 5 no IPv6 at all
    // and 6 IPv6 on but no address. The links come in index order, as recent
    // kernels list them, and out of it.
    std::string addresses = address(2, "2001:db8::a") + address(3, "fe80::3", RT_SCOPE_LINK) +
                            address(9, "2001:db8::9") + address(2, "2001:db8::c") +
                            address(1, "::1", RT_SCOPE_HOST) + done();
    std::string eth2 = link(2, "eth2", {0x02, 0, 0x5e, 0, 0x53, 0x02}, ipv6Settings(1));
    std::string eth3 = link(3, "eth3", {0x02, 0, 0x5e, 0, 0x53, 0x03}, ipv6Settings(0));
    std::string eth4 = link(4, "eth4", {0x02, 0, 0x5e, 0, 0x53, 0x04}, ipv6Settings(1));
    std::string eth5 = link(5, "eth5", {0x02, 0, 0x5e, 0, 0x53, 0x05}, "");
    std::string eth6 = link(6, "eth6", {0x02, 0, 0x5e, 0, 0x53, 0x06}, ipv6Settings(0));
    std::string eth7 = link(7, "eth7", {0x02, 0, 0x5e, 0, 0x53, 0x07}, ipv6Settings(0));
    const std::string report =
        "[{\"adapter_name\":\"lo\",\"physical_address\":\"00-00-00-00-00-00\",\"address\":[\"::1\"]},"
        "{\"adapter_name\":\"eth2\",\"physical_address\":\"02-00-5E-00-53-02\","
        "\"address\":[\"2001:db8::a\",\"2001:db8::c\"]},"
        "{\"adapter_name\":\"eth3\",\"physical_address\":\"02-00-5E-00-53-03\",\"address\":[\"fe80::3%eth3\"]"
        "},"
        "{\"adapter_name\":\"eth6\",\"physical_address\":\"02-00-5E-00-53-06\"},"
        "{\"adapter_name\":\"eth7\",\"physical_address\":\"02-00-5E-00-53-07\"}]";
    const std::string orders[] = {loopback() + eth2 + eth3 + eth4 + eth5 + eth6 + eth7,
                                  eth3 + loopback() + eth6 + eth2 + eth7 + eth5 + eth4};
    for (const std::string& links : orders) {
        heapLedgerReset();
        ProgramRun run1 = run({{addresses}, {links + done()}});
        EXPECT_TRUE(run1.written);
        EXPECT_EQ(run1.err, "");
        EXPECT_EQ(run1.out, report);
        EXPECT_EQ(kernel.requests, (std::vector<uint16_t>{RTM_GETADDR, RTM_GETLINK}));
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u);
    }
}

TEST(LinuxAdapterSource, ReadsAnswersInChunksAndSkipsOtherTraffic) {
    // A message of another request (its sequence number not the dump's) is passed
    // over; the dumps come in more than one read.
    std::string stray = address(7, "2001:db8::7");
    reinterpret_cast<nlmsghdr*>(&stray[0])->nlmsg_seq = 999;
    ProgramRun run1 = run({{address(1, "::1", RT_SCOPE_HOST), stray + address(1, "2001:db8::1"), done()},
                           {loopback(), link(7, "eth7", {}, ipv6Settings(1)) + done()}});
    EXPECT_TRUE(run1.written);
    EXPECT_EQ(run1.out,
              "[{\"adapter_name\":\"lo\",\"physical_address\":\"00-00-00-00-00-00\","
              "\"address\":[\"::1\",\"2001:db8::1\"]}]");
}

TEST(LinuxAdapterSource, PeerAddressIsReportedAsTheInterfacesOwn) {
    for (bool localFirst : {true, false}) {
        ProgramRun run1 =
            run({{address(1, "2001:db8::1", RT_SCOPE_UNIVERSE, "2001:db8::99", localFirst) + done()},
                 {loopback() + done()}});
        EXPECT_EQ(run1.out,
                  "[{\"adapter_name\":\"lo\",\"physical_address\":\"00-00-00-00-00-00\","
                  "\"address\":[\"2001:db8::1\"]}]")
            << (localFirst ? "IFA_LOCAL first" : "IFA_ADDRESS first");
    }
}

TEST(LinuxAdapterSource, MalformedAttributesAreNotRead) {
    // An attribute shorter than its header ends the walk: the hardware address and
    // the settings after it are not read, so the interface stands with its name and
    // its address only. A name whose length runs past the message is no name, and
    // its interface is left out.
    rtattr truncated = {2, IFLA_MTU};
    std::string shortAttribute(reinterpret_cast<const char*>(&truncated), sizeof truncated);
    std::string stopped = link(2, "eth2", {0x02, 0, 0x5e, 0, 0x53, 0x02}, ipv6Settings(0), 0, shortAttribute);
    std::string overlong = link(3, "eth3", {}, ipv6Settings(0));
    reinterpret_cast<rtattr*>(&overlong[NLMSG_HDRLEN + sizeof(ifinfomsg)])->rta_len = 0xFFF0;
    ProgramRun run1 = run({{address(2, "2001:db8::2") + address(3, "2001:db8::3") + done()},
                           {stopped + overlong + loopback() + done()}});
    EXPECT_TRUE(run1.written);
    EXPECT_EQ(run1.out,
              "[{\"adapter_name\":\"lo\",\"physical_address\":\"00-00-00-00-00-00\"},"
              "{\"adapter_name\":\"eth2\",\"address\":[\"2001:db8::2\"]}]");
}

TEST(LinuxAdapterSource, InterruptedDumpIsAbandonedAndReadAgainOnANewSocket) {
    // The link dump's first reading is marked interrupted in its second chunk: the
    // third is never asked for, and the next reading starts on a socket of its own.
    const uint16_t interrupted = NLM_F_DUMP_INTR;
    ProgramRun run1 =
        run({{address(1, "2001:db8::dead") + done(interrupted)},
             {address(1, "2001:db8::1") + done()},
             {link(7, "eth7", {}, ipv6Settings(0)), link(1, "old", {}, ipv6Settings(0), interrupted),
              link(8, "eth8", {}, ipv6Settings(0)) + done(interrupted)},
             {loopback() + done()}});
    EXPECT_TRUE(run1.written);
    EXPECT_EQ(run1.out,
              "[{\"adapter_name\":\"lo\",\"physical_address\":\"00-00-00-00-00-00\","
              "\"address\":[\"2001:db8::1\"]}]");
    EXPECT_EQ(kernel.requests, (std::vector<uint16_t>{RTM_GETADDR, RTM_GETADDR, RTM_GETLINK, RTM_GETLINK}));
    EXPECT_EQ(kernel.chunksRead, (std::vector<size_t>{1, 1, 2, 1}));
    EXPECT_EQ(kernel.sockets, kernel.requests.size());
    EXPECT_EQ(kernel.requestsOnClosedSocket, 0u);
}

// Every reading interrupted, at each pace of the kernel, or settling in time.
TEST(LinuxAdapterSource, InterruptedReadingsGoOnForThreeSecondsAndThirtyTwoReadings) {
    struct Case {
        const char* what;
        long msPerRead;
        size_t interruptedReadings;  // before one that completes, if any is scripted
        bool settles;
        size_t requests;  // of the address dump, when it does not settle
    } cases[] = {
        // Each reading ends a millisecond after the last: the budget's three seconds
        // run out at the 3,000th reading, far past the 32.
        {"a fast host that never settles", 1, 3100, false, 3000},
        // Half a second a reading: 32 readings, although three seconds passed at the 6th.
        {"a slow host that never settles", 500, 40, false, 32},
        {"a fast host that settles after 2,900 readings", 1, 2900, true, 0},
        {"a slow host that settles at the 32nd reading", 500, 31, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> answers(
            c.interruptedReadings, {address(1, "::1", RT_SCOPE_HOST) + done(NLM_F_DUMP_INTR)});
        if (c.settles) {
            answers.push_back({address(1, "::1", RT_SCOPE_HOST) + done()});
            answers.push_back({loopback() + done()});
        }
        heapLedgerReset();
        ProgramRun run1 = run(answers, c.msPerRead);
        EXPECT_EQ(run1.written, c.settles) << c.what;
        EXPECT_EQ(run1.err, c.settles ? "" : enumerationFailed) << c.what;
        EXPECT_EQ(run1.out.empty(), !c.settles) << c.what;
        EXPECT_EQ(kernel.requests.size(), c.settles ? c.interruptedReadings + 2 : c.requests) << c.what;
        EXPECT_EQ(kernel.sockets, kernel.requests.size()) << c.what;
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u) << c.what;
    }
}

TEST(LinuxAdapterSource, FailuresWriteNothingAndSayTheEnumerationFailed) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> answers;
        size_t requests;
    } cases[] = {
        {"the kernel refuses the address dump", {{kernelError()}}, 1},
        {"the kernel refuses the link dump", {{address(1, "::1") + done()}, {kernelError()}}, 2},
        {"the answer stops before its end", {{address(1, "::1")}}, 1},
        {"no interface qualifies", {{done()}, {link(1, "lo", {}, ipv6Settings(1)) + done()}}, 2},
    };
    for (const Case& c : cases) {
        heapLedgerReset();
        ProgramRun run1 = run(c.answers);
        EXPECT_FALSE(run1.written) << c.what;
        EXPECT_EQ(run1.out, "") << c.what;
        EXPECT_EQ(run1.err, enumerationFailed) << c.what;
        EXPECT_EQ(kernel.requests.size(), c.requests) << c.what;
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u) << c.what;
    }
}

TEST(LinuxAdapterSource, HeapThatRunsOutFailsWholeAndReleasesWhatItTook) {
    std::vector<std::vector<std::string>> answers = {{address(1, "::1") + done()}, {loopback() + done()}};
    heapLedgerReset();
    run(answers);
    size_t allocations = heapLedgerAllocationSizes().size();
    ASSERT_GT(allocations, 0u);
    for (size_t refused = 1; refused <= allocations; refused++) {
        heapLedgerReset();
        heapLedgerRefuse(refused);
        ProgramRun run1 = run(answers);
        EXPECT_FALSE(run1.written) << "allocation " << refused << " refused";
        EXPECT_EQ(run1.out, "") << "allocation " << refused << " refused";
        EXPECT_TRUE(run1.err == enumerationFailed || run1.err == "writing the adapter report failed...")
            << "allocation " << refused << " refused: " << run1.err;
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u) << "allocation " << refused << " refused";
    }
}
