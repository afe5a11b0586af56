// Runs the Windows adapter source, built on this host against doubles of IP
// Helper and the socket library, as a process: both streams and the exit code
// are what a caller sees.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode;
    std::string out, err, trace;
};

// Files of this test alone, so that tests running side by side keep apart.
std::string scratchPrefix() {
    return ::testing::TempDir() + "lanroster-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
}

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

ProgramRun run(const std::string& scenario, const std::string& arguments = "") {
    std::string dir = scratchPrefix();
    std::string command = "LANROSTER_DOUBLE='" + scenario + "' LANROSTER_DOUBLE_TRACE=" + dir +
                          "trace " LANROSTER_DOUBLED " " + arguments + " >" + dir + "out 2>" + dir + "err";
    int status = system(command.c_str());
    ProgramRun result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    result.out = slurp(dir + "out");
    result.err = slurp(dir + "err");
    result.trace = slurp(dir + "trace");
    return result;
}

const std::string startup = "WSAStartup version=0x0202 data=given\n";
const std::string systemFolder = "GetSystemDirectoryW size=260\n";
const std::string load = "LoadLibraryExW C:\\Windows\\system32\\iphlpapi.dll file=null flags=0x8\n";
const std::string lookUp = "GetProcAddress GetAdaptersAddresses\n";
const std::string loaded = startup + systemFolder + load + lookUp;
const std::string unload = "FreeLibrary iphlpapi\n";
const std::string sizing =
    "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=null size=0\n";
// The filling call gets the size named and 15 KB to spare while the list is short.
const std::string second =
    "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=given size=named+15360\n";
const std::string cleanup = "WSACleanup\n";
const std::string released = "heap blocks held at exit: 0\n";
const std::string failureMessage = "GetAdaptersAddresses() failed...";

TEST(WindowsAdapterSource, WritesTheChainAndReleasesTheBlock) {
    for (const char* arguments : {"", "--verbose extra"}) {
        SCOPED_TRACE(arguments);
        ProgramRun r = run("", arguments);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // the second address fails to convert: an empty string between commas
        EXPECT_EQ(r.out,
                  "[{\"adapter_name\":\"{3C1A6E2F-7B40-4D95-A1C8-5E0F92B4D731}\",\"physical_address\":"
                  "\"00-00-5E-00-53-01\",\"address\":[\"2001:db8:10:1::2a\",\"\",\"fe80::1\"]},"
                  "{\"adapter_name\":\"{8F25D0B6-14C3-4A7E-9D62-0B7E3F18C5A4}\",\"address\":[\"::1\"]},"
                  "{\"adapter_name\":\"{D47B2A90-6E31-4F0C-B8A5-2C9D71E6F038}\",\"physical_address\":"
                  "\"00-00-5E-00-53-02\"}]");
        EXPECT_EQ(r.trace, loaded + sizing + second + unload + cleanup + released);
    }
}

std::string filling(int headroom) {
    return "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=given size=named+" +
           std::to_string(headroom) + "\n";
}

// Adapters that join between the sizing call and the filling call fit in the
// block's headroom; when more join than it holds, the block is given up and the
// call made again with the size named and headroom on top of that.
TEST(WindowsAdapterSource, ReadsAgainOnlyWhenTheListOutgrowsTheHeadroom) {
    const std::string example = "[{\"adapter_name\":\"{3C1A6E2F-7B40-4D95-A1C8-5E0F92B4D731}\"";
    // The double lays out an example adapter list of 464 bytes and 136 bytes for
    // each adapter that joins. Half again is the headroom once the list passes
    // 30 KB: after 300 joined, 41,264 bytes are named and 20,632 added.
    const struct {
        const char* scenario;
        int joined;
        std::vector<int> headrooms;  // one filling call each
    } cases[] = {
        {"grow=1", 1, {15360}},
        {"grow=1,growby=100", 100, {15360}},
        {"grow=1,growby=150", 150, {15360, 15360}},
        {"grow=2,growby=300", 600, {15360, 20632, 41032}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ProgramRun r = run(c.scenario);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.compare(0, example.size(), example), 0) << r.out.substr(0, 200);
        // Every adapter that joined is in the document once, written from the last call only.
        for (int i = 0; i < c.joined; i++) {
            char name[64];
            snprintf(name, sizeof name, "{\"adapter_name\":\"{00000000-0000-4000-8000-%012d}\"", 3 + i);
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
            EXPECT_EQ(r.out.find(name), r.out.rfind(name)) << name;
        }
        std::string calls;
        for (int headroom : c.headrooms) calls += filling(headroom);
        EXPECT_EQ(r.trace, loaded + sizing + calls + unload + cleanup + released);
    }
}

// A list that outgrows every block, headroom and all: eight blocks, each released,
// then the enumeration message.
TEST(WindowsAdapterSource, GivesUpWhenTheListKeepsOutgrowingTheBlock) {
    ProgramRun r = run("grow=always");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failureMessage);
    const std::string fillingCall =
        "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=given";
    size_t fillingCalls = 0;
    for (size_t at = r.trace.find(fillingCall); at != std::string::npos;
         at = r.trace.find(fillingCall, at + 1)) {
        fillingCalls++;
    }
    EXPECT_EQ(fillingCalls, 8u) << r.trace;
    EXPECT_EQ(r.trace.compare(0, (loaded + sizing).size(), loaded + sizing), 0) << r.trace;
    EXPECT_EQ(r.trace.substr(r.trace.size() - (unload + cleanup + released).size()),
              unload + cleanup + released);
}

TEST(WindowsAdapterSource, FailurePaths) {
    const struct {
        const char* name;
        const char* scenario;
        int exitCode;
        std::string err, trace;
    } cases[] = {
        {"no adapter with IPv6", "sizing=232", 1, failureMessage,
         loaded + sizing + unload + cleanup + released},
        {"sizing call succeeds unexpectedly", "sizing=0", 1, failureMessage,
         loaded + sizing + unload + cleanup + released},
        {"second call fails", "second=8", 1, failureMessage,
         loaded + sizing + second + unload + cleanup + released},
        {"second call fails after the list outgrew the block", "grow=1,growby=150,second=31", 1,
         failureMessage, loaded + sizing + second + unload + cleanup + released},
        {"block cannot be allocated", "heap=1", 1, failureMessage,
         loaded + sizing + unload + cleanup + released},
        {"block cannot be allocated again", "grow=1,growby=150,heap=2", 1, failureMessage,
         loaded + sizing + second + unload + cleanup + released},
        {"records cannot be allocated", "heap=2", 1, "writing the adapter report failed...",
         loaded + sizing + second + unload + cleanup + released},
        {"no system folder", "sysdir=fail", 1, failureMessage, startup + systemFolder + cleanup + released},
        {"no room for the file name", "sysdir=long", 1, failureMessage,
         startup + systemFolder + cleanup + released},
        {"no IP Helper in the system folder", "library=missing", 1, failureMessage,
         startup + systemFolder + load + cleanup + released},
        {"IP Helper without the function", "function=missing", 1, failureMessage,
         startup + systemFolder + load + lookUp + unload + cleanup + released},
        {"socket library does not start", "startup=10091", 255, "", startup + released},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun r = run(c.scenario);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.trace, c.trace);
    }
}

TEST(WindowsAdapterSource, FailedWriteIsReportedAsFailure) {
    std::string dir = scratchPrefix();
    std::string command =
        "LANROSTER_DOUBLE_TRACE=" + dir + "trace " LANROSTER_DOUBLED " >/dev/full 2>" + dir + "err";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(dir + "err"), "writing the adapter report failed...");
    EXPECT_EQ(slurp(dir + "trace"), loaded + sizing + second + unload + cleanup + released);
}

}  // namespace
