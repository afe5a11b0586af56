// Eight threads calling all four named functions through one context's table:
// every answer equals the single-threaded one. Run under ThreadSanitizer by the
// tsan preset, which also sees any state the calls share.
//
// ThreadSanitizer reports two accesses to shared state that no synchronisation
// orders, whenever they happen; it needs no unlucky timing, only threads that are
// alive together, and a few rounds of calls for its shadow memory to hold both
// accesses. The threads therefore wait at a gate until all of them have started.
// A counter shared by the conversion's callers, planted to try it, was reported in
// every run from 100 rounds on (and in half the runs with one round). A thousand
// rounds take about two seconds under ThreadSanitizer.

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace {

using LibraryThreads = LibraryTest;

const int threadCount = 8;
const int callsPerThread = 1000;

TEST_P(LibraryThreads, ConcurrentCallsGiveTheSingleThreadedAnswers) {
    windowsSetComputerName(u"THREADHOST");
    windowsSetModulePath(u"C:\\App\\caf\u00e9.exe");
    windowsSetSpecialFolder(0x1A, u"C:\\Users\\u\\AppData\\Roaming");
    registrySetString(View::Bits32, u"SOFTWARE\\V", u"N", u"\u65e5\u672c");
    windowsSetKnownFolder("{374DE290-123F-4565-9164-39C4925E467B}",
                          u"C:\\Users\\u\\T\u00e9l\u00e9chargements");
    uint32_t count = 0;
    const FRENamedFunction* table = nullptr;
    contextInitializer(nullptr, nullptr, nullptr, &count, &table);
    ASSERT_EQ(count, 5u);
    FREObject folder = runtimeInt32(0x1A);
    FREObject key = runtimeString("SOFTWARE\\V");
    FREObject name = runtimeString("N");
    FREObject knownFolder = runtimeString("{374DE290-123F-4565-9164-39C4925E467B}");
    FREObject arguments[5][2] = {
        {folder, nullptr}, {key, name}, {nullptr, nullptr}, {nullptr, nullptr}, {knownFolder, nullptr}};
    const uint32_t argumentCounts[5] = {1, 2, 0, 0, 1};
    std::string expected[5];
    for (int f = 0; f < 5; f++) {
        expected[f] = runtimeText(table[f].function(nullptr, nullptr, argumentCounts[f], arguments[f]));
    }
    EXPECT_EQ(expected[2], "THREADHOST");

    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    std::mutex gate;
    std::condition_variable opened;
    int started = 0;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(gate);
                if (++started == threadCount) opened.notify_all();
                opened.wait(lock, [&] { return started == threadCount; });
            }
            for (int i = 0; i < callsPerThread; i++) {
                for (int f = 0; f < 5; f++) {
                    FREObject answer = table[f].function(nullptr, nullptr, argumentCounts[f], arguments[f]);
                    if (!runtimeIsString(answer) || runtimeText(answer) != expected[f]) mismatches[t]++;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    free(const_cast<FRENamedFunction*>(table));
}

INSTANTIATE_TEST_SUITE_P(BothTextLengths, LibraryThreads, bothTextLengths, textLengthName);

}  // namespace
