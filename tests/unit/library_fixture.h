// The common ground of the library's tests: a fresh runtime, machine and heap
// ledger for every test, and after every test the checks that hold for every call
// the library makes: each heap block given back, each registry key closed and each
// block of the shell's freed. Every test runs under both ways a runtime counts the
// length of a text it lends (runtime_double.h): each suite is instantiated with
// bothTextLengths.
#ifndef TESTS_LIBRARY_FIXTURE_H
#define TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../nativelib/Tovrane/named_functions.h"
#include "../doubles/call_log.h"
#include "../doubles/heap_ledger.h"
#include "../doubles/runtime_double.h"
#include "../doubles/windows_double.h"

class LibraryTest : public ::testing::TestWithParam<TextLength> {
protected:
    void SetUp() override {
        runtimeReset();
        runtimeCountTextLength(GetParam());
        windowsReset();
        heapLedgerReset();
    }
    void TearDown() override {
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u) << "a heap block was not given back";
        EXPECT_EQ(registryOpenKeys(), 0u) << "a registry key was left open";
        EXPECT_EQ(windowsTaskMemBlocks(), 0u) << "a block of the shell's was not freed";
        EXPECT_TRUE(windowsTaskMemFreedOnlyItsOwn()) << "CoTaskMemFree was given a block not the shell's";
    }

    // Calls a named function with the given arguments, as the runtime does.
    static FREObject call(FREFunction function, std::vector<FREObject> arguments = {}) {
        return function(reinterpret_cast<FREContext>(0xC0), nullptr, static_cast<uint32_t>(arguments.size()),
                        arguments.data());
    }
};

inline const auto bothTextLengths = ::testing::Values(TextLength::WithoutZero, TextLength::WithZero);

inline std::string textLengthName(const ::testing::TestParamInfo<TextLength>& info) {
    return info.param == TextLength::WithZero ? "LengthWithZero" : "LengthWithoutZero";
}

#endif
