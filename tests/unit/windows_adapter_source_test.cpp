// Runs the Windows adapter source, built on this host against doubles of IP
// Helper and the socket library, as a process: both streams and the exit code
// are what a caller sees.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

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
const std::string sizing = "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=null size=0\n";
const std::string second = "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=given size=needed\n";
// A call with a buffer sized before the list grew.
const std::string outgrown = "GetAdaptersAddresses family=AF_INET6 flags=0x3e reserved=null buffer=given size=other\n";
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

std::string repeated(const std::string& line, int times) {
    std::string lines;
    for (int i = 0; i < times; i++) lines += line;
    return lines;
}

// Adapters that join between the sizing call and the filling call make the block
// too small; the block is given up and the call made again with the size named.
TEST(WindowsAdapterSource, ReadsAgainWhenTheListGrows) {
    const std::string example = "[{\"adapter_name\":\"{3C1A6E2F-7B40-4D95-A1C8-5E0F92B4D731}\"";
    const struct {
        const char* scenario;
        int grownAdapters;
    } cases[] = {{"grow=1", 1}, {"grow=5", 5}, {"grow=31", 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ProgramRun r = run(c.scenario);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.compare(0, example.size(), example), 0) << r.out;
        // Every adapter that joined is in the document, written from the last call only.
        for (int i = 0; i < c.grownAdapters; i++) {
            char name[64];
            snprintf(name, sizeof name, "{\"adapter_name\":\"{00000000-0000-4000-8000-%012d}\"", 3 + i);
            EXPECT_EQ(r.out.find(name), r.out.rfind(name)) << name;
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
        }
        EXPECT_EQ(r.trace, loaded + sizing + repeated(outgrown, c.grownAdapters) + second + unload + cleanup +
                               released);
    }
}

TEST(WindowsAdapterSource, GivesUpWhenTheListKeepsGrowing) {
    ProgramRun r = run("grow=always");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failureMessage);
    // Thirty-two blocks offered, each released.
    EXPECT_EQ(r.trace, loaded + sizing + repeated(outgrown, 32) + unload + cleanup + released);
}

TEST(WindowsAdapterSource, FailurePaths) {
    const struct {
        const char* name;
        const char* scenario;
        int exitCode;
        std::string err, trace;
    } cases[] = {
        {"no adapter with IPv6", "sizing=232", 1, failureMessage, loaded + sizing + unload + cleanup + released},
        {"sizing call succeeds unexpectedly", "sizing=0", 1, failureMessage,
         loaded + sizing + unload + cleanup + released},
        {"second call fails", "second=8", 1, failureMessage, loaded + sizing + second + unload + cleanup + released},
        {"second call fails after the list grew", "grow=1,second=31", 1, failureMessage,
         loaded + sizing + outgrown + unload + cleanup + released},
        {"block cannot be allocated", "heap=1", 1, failureMessage, loaded + sizing + unload + cleanup + released},
        {"block cannot be allocated again", "grow=1,heap=2", 1, failureMessage,
         loaded + sizing + outgrown + unload + cleanup + released},
        {"records cannot be allocated", "heap=2", 1, "writing the adapter report failed...",
         loaded + sizing + second + unload + cleanup + released},
        {"no system folder", "sysdir=fail", 1, failureMessage, startup + systemFolder + cleanup + released},
        {"no room for the file name", "sysdir=long", 1, failureMessage, startup + systemFolder + cleanup + released},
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
    std::string command = "LANROSTER_DOUBLE_TRACE=" + dir + "trace " LANROSTER_DOUBLED " >/dev/full 2>" + dir + "err";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(dir + "err"), "writing the adapter report failed...");
    EXPECT_EQ(slurp(dir + "trace"), loaded + sizing + second + unload + cleanup + released);
}

}  // namespace
