/*
 * Checks the extension's entry points. The extension initializer hands back the context
 * initializer and the finalizer, and sets the extension data to null. Each context initializer
 * call gives a new five-entry table whose calls reach the named functions. A heap that refuses the
 * table gives a count of zero and a null table. Tables are collected in a list and freed in
 * TearDown, before the fixture's leak checks run.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "library_fixture.h"

namespace {

// The library never releases a table; the test gives back the ones it was handed,
// as the end of the process would, so that the ledger and the leak checker see
// only what the library itself leaves behind.
class Extension : public LibraryTest {
protected:
    // Asks for a table with null extension data, type and context, and records it so TearDown
    // frees it even if an assertion ends the test early.
    const FRENamedFunction* newTable(uint32_t* count) {
        const FRENamedFunction* table = nullptr;
        contextInitializer(nullptr, nullptr, nullptr, count, &table);
        tables.push_back(table);
        return table;
    }
    // Frees the recorded tables before the base TearDown, whose ledger check would otherwise count
    // each of them as a live block.
    void TearDown() override {
        for (const FRENamedFunction* table : tables) free(const_cast<FRENamedFunction*>(table));
        LibraryTest::TearDown();
    }
    std::vector<const FRENamedFunction*> tables;
};

// An ASSERT here returns only from this helper, and the calling test goes on. The order checked is
// the table's order, so index 2 is getComputerName, which TableCallsReachTheNamedFunctions relies
// on.
void expectTheFiveFunctions(uint32_t count, const FRENamedFunction* table) {
    ASSERT_EQ(count, 5u);
    ASSERT_NE(table, nullptr);
    const struct {
        const char* name;
        FREFunction function;
    } expected[] = {
        {"getSpecialFolder", getSpecialFolder}, {"readRegString", readRegString},
        {"getComputerName", getComputerName},   {"getModuleFileName", getModuleFileName},
        {"getKnownFolder", getKnownFolder},
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(reinterpret_cast<const char*>(table[i].name), expected[i].name);
        EXPECT_EQ(table[i].functionData, nullptr);
        EXPECT_EQ(table[i].function, expected[i].function);
    }
}

TEST_P(Extension, InitializerHandsBackContextInitializerAndTheOneFinalizer) {
    // Non-null on entry, so the check below shows that the initializer writes null rather than
    // leaving the value as it was.
    void* extensionData = reinterpret_cast<void*>(0x1);
    FREContextInitializer initializer = nullptr;
    FREContextFinalizer finalizer = nullptr;
    AneWin32TovraneExtensionInitializer(&extensionData, &initializer, &finalizer);
    EXPECT_EQ(extensionData, nullptr);
    EXPECT_EQ(initializer, contextInitializer);
    EXPECT_EQ(finalizer, AneWin32TovraneExtensionFinalizer);
    // null out parameters are not written through
    AneWin32TovraneExtensionInitializer(nullptr, nullptr, nullptr);
    AneWin32TovraneExtensionFinalizer(nullptr);
    AneWin32TovraneExtensionFinalizer(reinterpret_cast<void*>(0x1));
    finalizer(reinterpret_cast<FREContext>(0x2));
}

TEST_P(Extension, EachContextGetsATableOfItsOwnThatOutlivesTheContext) {
    uint32_t firstCount = 0, secondCount = 0;
    const FRENamedFunction* first = newTable(&firstCount);
    expectTheFiveFunctions(firstCount, first);
    FRENamedFunction firstCopy[5];
    // A byte copy, compared after the second context is finalized, shows that finalizing one
    // context leaves another context's table untouched.
    memcpy(firstCopy, first, sizeof firstCopy);

    // whatever extension data, context type and context it is given
    const FRENamedFunction* second = nullptr;
    contextInitializer(reinterpret_cast<void*>(0x10), reinterpret_cast<const uint8_t*>("type"),
                       reinterpret_cast<FREContext>(0x20), &secondCount, &second);
    tables.push_back(second);
    expectTheFiveFunctions(secondCount, second);
    EXPECT_NE(first, second);
    AneWin32TovraneExtensionFinalizer(reinterpret_cast<FREContext>(0x20));
    EXPECT_EQ(memcmp(firstCopy, first, sizeof firstCopy), 0);
    // Both tables are still live here: they outlive the finalizer, and only TearDown frees them.
    EXPECT_EQ(heapLedgerLiveBlocks(), 2u);
}

TEST_P(Extension, TableCallsReachTheNamedFunctions) {
    windowsSetComputerName(u"TABLEHOST");
    uint32_t count = 0;
    const FRENamedFunction* table = newTable(&count);
    ASSERT_EQ(count, 5u);
    FREObject answer = table[2].function(nullptr, table[2].functionData, 0, nullptr);
    EXPECT_EQ(runtimeText(answer), "TABLEHOST");
}

TEST_P(Extension, HeapWithoutRoomForATableHandsBackAnEmptyOne) {
    heapLedgerRefuse(1);
    uint32_t count = 99;
    // Count and table start out non-zero, so the checks show that both are overwritten when the
    // heap refuses.
    const FRENamedFunction* table = reinterpret_cast<const FRENamedFunction*>(0x1);
    contextInitializer(nullptr, nullptr, nullptr, &count, &table);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothTextLengths, Extension, bothTextLengths, textLengthName);

}  // namespace
