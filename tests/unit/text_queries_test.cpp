/*
 * Checks the text-answering functions (computer name, module file name, special and known folders)
 * and the wide-to-runtime string conversion under them, against doubles of the runtime, the
 * Windows calls and the heap. Each case resets or clears the doubles, calls a function through the
 * fixture, then compares the answered object's text with the records the doubles keep of every
 * call: its sizes, flags and detail values. Failures are expected to answer an empty runtime
 * string rather than a cut one, and the heap ledger must end with no live blocks. The whole suite
 * runs once for each text length the fixture names.
 */
#include <ctype.h>

#include <string>

#include "../doubles/utf.h"
#include "library_fixture.h"

namespace {

using TextQueries = LibraryTest;

struct Conversion {
    const char* name;
    std::u16string wide;
    // Bytes the heap ledger must see allocated for the conversion, four for each UTF-16 unit
    // counting the terminator: the 10-unit "C:\\Windows" gives (10+1)*4 = 44, the surrogate pair's
    // two units give 12.
    size_t scratchSize;
    uint32_t length;  // handed to the runtime: UTF-8 bytes and the zero byte
    std::string utf8;
};

// Each case takes exactly one scratch block that is freed before returning. The block's size is
// also the size offered to the UTF-8 conversion. The runtime gets the UTF-8 bytes with a length
// counting the zero: the lone surrogate becomes the three-byte replacement character, so with "a"
// that is 4 bytes and length 5.
TEST_P(TextQueries, WideTextBecomesRuntimeStringThroughSizedScratch) {
    const Conversion cases[] = {
        {"empty", u"", 4, 1, ""},
        {"two-byte character", u"\u00E9", 8, 3, "\xC3\xA9"},
        {"three-byte character", u"\u65E5", 8, 4, "\xE6\x97\xA5"},
        {"surrogate pair", u"\U0001F600", 12, 5, "\xF0\x9F\x98\x80"},
        {"unpaired surrogate replaced", std::u16string(1, u'\xD800') + u"a", 12, 5,
         "\xEF\xBF\xBD"
         "a"},
        {"ascii", u"C:\\Windows", 44, 11, "C:\\Windows"},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        // Both doubles are reset per case so the allocation list and call log hold only this
        // conversion.
        runtimeReset();
        heapLedgerReset();
        FREObject answer = wideToRuntimeString(c.wide.c_str());
        EXPECT_EQ(heapLedgerAllocationSizes(), std::vector<size_t>{c.scratchSize});
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u);
        auto made = callsOf(Call::NewString);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].number, c.length);
        EXPECT_EQ(made[0].text, c.utf8);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), c.utf8);
        auto converted = callsOf(Call::WideToUtf8);
        ASSERT_EQ(converted.size(), 1u);
        EXPECT_EQ(converted[0].codePage, CP_UTF8);
        EXPECT_EQ(converted[0].flags, 0u);
        EXPECT_EQ(converted[0].detail, -1);
        EXPECT_EQ(converted[0].number, c.scratchSize);
    }
}

// With a runtime that makes no string the answer is null, yet the one scratch block taken must
// still be released.
TEST_P(TextQueries, RuntimeThatMakesNoStringLeavesNullAndScratchIsGivenBack) {
    runtimeMakeNoStrings(true);
    EXPECT_EQ(call(getComputerName), nullptr);
    EXPECT_EQ(heapLedgerAllocationSizes().size(), 1u);
    // the fixture checks the block came back
}

// Refusing the first heap block stops the conversion before it starts. The function still answers
// a string, "" made with length 1.
TEST_P(TextQueries, HeapWithoutScratchStillAnswersEmptyString) {
    heapLedgerRefuse(1);
    FREObject answer = call(getModuleFileName);
    ASSERT_TRUE(runtimeIsString(answer));
    EXPECT_EQ(runtimeText(answer), "");
    auto made = callsOf(Call::NewString);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].number, 1u);
    EXPECT_TRUE(callsOf(Call::WideToUtf8).empty());
}

// The name is asked for with a 16-unit buffer, so fifteen characters fit and sixteen, with no room
// for the zero, answer "" rather than a shortened name. A failed query also answers "".
TEST_P(TextQueries, ComputerNameIsWholeOrEmpty) {
    struct Case {
        const char* name;
        bool fails;
        std::u16string computerName;
        std::string answer;
    } cases[] = {
        {"fifteen characters", false, u"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"non-ascii", false, u"R\u00C9SEAU", "R\xC3\x89SEAU"},
        {"sixteen characters never cut", false, u"ABCDEFGHIJKLMNOP", ""},
        {"failure", true, u"HOST", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtimeReset();
        windowsSetComputerName(c.computerName);
        if (c.fails) windowsFailComputerName();
        FREObject answer = call(getComputerName);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), c.answer);
        // The length handed to the runtime is the UTF-8 byte count plus the zero byte, e.g.
        // "R\xC3\x89SEAU" is 7 bytes, length 8.
        EXPECT_EQ(callsOf(Call::NewString)[0].number, c.answer.size() + 1);
        auto asked = callsOf(Call::ComputerName);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].number, 16u);
        // A detail of 1 records that the buffer was zeroed before the query.
        EXPECT_EQ(asked[0].detail, 1) << "buffer not cleared before the call";
    }
}

// No argument list, however shaped, is read: neither query makes an int32 or UTF-8 read from the
// runtime.
TEST_P(TextQueries, MachineQueriesIgnoreTheirArguments) {
    windowsSetComputerName(u"HOST");
    windowsSetModulePath(u"C:\\App\\app.exe");
    const std::vector<std::vector<FREObject>> argumentLists = {
        {}, {runtimeInt32(5)}, {runtimeString("x"), runtimeNull(), runtimeInt32(1)}};
    for (const auto& arguments : argumentLists) {
        EXPECT_EQ(runtimeText(call(getComputerName, arguments)), "HOST");
        EXPECT_EQ(runtimeText(call(getModuleFileName, arguments)), "C:\\App\\app.exe");
    }
    EXPECT_TRUE(callsOf(Call::ReadInt32).empty());
    EXPECT_TRUE(callsOf(Call::ReadUtf8).empty());
}

// Windows reports a path that does not fit in two ways, cut and terminated or
// filling the whole buffer with no zero; under either the answer is the whole
// path, asked for again in larger buffers, and never a unit beyond what was written.
TEST_P(TextQueries, ModuleFileNameIsTheExecutablesWholePath) {
    // 32767 units, the longest path this test offers, built as "C:\\" plus 32764 letters.
    std::u16string longest = u"C:\\" + std::u16string(32767 - 3, u'L');
    struct Case {
        const char* name;
        std::u16string path;
        // Buffer sizes in UTF-16 units, in the order offered. Each is double the last, except that
        // the final step stops at 32768 instead of 33280.
        std::vector<uint64_t> sizesOffered;
    } cases[] = {
        {"259 units in the first buffer", std::u16string(259, u'a'), {260}},
        {"260 units, no room for the zero", std::u16string(260, u'b'), {260, 520}},
        {"406 units", u"C:\\" + std::u16string(403, u'c'), {260, 520}},
        {"non-ASCII beyond the first buffer", std::u16string(300, u'\u00E9') + u"\U0001F600.exe", {260, 520}},
        {"the longest path Windows has", longest, {260, 520, 1040, 2080, 4160, 8320, 16640, 32768}},
    };
    // Every path is run under both ways a too-small buffer can be reported, and the sizes offered
    // must be the same under each.
    for (bool unterminated : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (unterminated ? ", cut without a zero" : ", cut and terminated"));
            runtimeReset();
            heapLedgerReset();
            windowsSetModulePath(c.path);
            windowsCutModulePathUnterminated(unterminated);
            FREObject answer = call(getModuleFileName);
            ASSERT_TRUE(runtimeIsString(answer));
            EXPECT_EQ(runtimeText(answer), utf16ToUtf8(c.path));
            std::vector<uint64_t> offered;
            for (const CallRecord& asked : callsOf(Call::ModuleFileName)) {
                // A detail of 1 records a NULL module handle on every query, retries included.
                EXPECT_EQ(asked.detail, 1) << "module handle must be NULL: the executable";
                offered.push_back(asked.number);
            }
            EXPECT_EQ(offered, c.sizesOffered);
            EXPECT_EQ(heapLedgerLiveBlocks(), 0u);
        }
    }
}

// Paths that cannot be had whole answer "". That covers a failed query, a refused heap block for
// the retry buffer, and a 40000-unit path beyond the last 32768-unit buffer. No heap block may be
// left live in any of them.
TEST_P(TextQueries, ModuleFileNameIsEmptyRatherThanCut) {
    struct Case {
        const char* name;
        std::u16string path;
        bool fails;
        size_t refusedAllocation;  // 1-based; 0 refuses none
    } cases[] = {
        {"the query fails", u"C:\\x.exe", true, 0},
        {"no heap for the larger buffer", std::u16string(300, u'p'), false, 1},
        {"longer than any path Windows has", std::u16string(40000, u'q'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtimeReset();
        heapLedgerReset();
        windowsSetModulePath(c.path);
        if (c.fails) windowsFailModulePath();
        heapLedgerRefuse(c.refusedAllocation, c.refusedAllocation == 0 ? 0 : 1);
        FREObject answer = call(getModuleFileName);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), "");
        EXPECT_EQ(heapLedgerLiveBlocks(), 0u);
    }
}

// The first argument must be an int32, and it reaches the shell unchanged, negatives included.
// Without an int32 first argument the shell is never asked. An identifier the shell has no folder
// for answers "".
TEST_P(TextQueries, SpecialFolderByIdentifier) {
    windowsSetSpecialFolder(0x1A, u"C:\\Users\\u\\AppData\\Roaming");
    windowsSetSpecialFolder(-5, u"C:\\odd");
    struct Case {
        const char* name;
        std::vector<FREObject> arguments;
        bool asksShell;
        std::string answer;
    } cases[] = {
        {"known folder", {runtimeInt32(0x1A)}, true, "C:\\Users\\u\\AppData\\Roaming"},
        {"extra arguments ignored",
         {runtimeInt32(0x1A), runtimeString("x"), runtimeNull()},
         true,
         "C:\\Users\\u\\AppData\\Roaming"},
        {"identifier passed unchanged", {runtimeInt32(-5)}, true, "C:\\odd"},
        {"folder the shell does not give", {runtimeInt32(0x7777)}, true, ""},
        {"no argument", {}, false, ""},
        {"string argument", {runtimeString("26")}, false, ""},
        {"null argument", {runtimeNull()}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callLog().clear();
        FREObject answer = call(getSpecialFolder, c.arguments);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), c.answer);
        auto asked = callsOf(Call::SpecialFolder);
        ASSERT_EQ(asked.size(), c.asksShell ? 1u : 0u);
        if (c.asksShell) {
            // A detail of 1 records a NULL owner window. Flags must be 0 so the folder is never
            // created by the query.
            EXPECT_EQ(asked[0].detail, 1) << "owner window must be NULL";
            EXPECT_EQ(asked[0].flags, 0u) << "must not ask for the folder to be created";
        }
    }
}

const std::string downloads = "{374DE290-123F-4565-9164-39C4925E467B}";
const std::string localAppDataLow = "{A520A1A4-1780-4FF6-BD18-167343C5AF16}";

// Each byte goes through unsigned char first because tolower is undefined for negative values
// other than EOF.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The identifier is accepted in either letter case. The second argument's bits reach the shell
// untouched, -1 arriving as 0xFFFFFFFF. Paths are returned whole at any length: "D:\\" plus 2000
// units plus "\\Downloads" is 2013 units.
TEST_P(TextQueries, KnownFolderByIdentifierWholeAtAnyLength) {
    std::u16string deep = u"D:\\" + std::u16string(2000, u'x') + u"\\Downloads";
    windowsSetKnownFolder(downloads, u"C:\\Users\\Z\u00E9\\Downloads");
    windowsSetKnownFolder(localAppDataLow, deep);
    const std::string shown = "C:\\Users\\Z\xC3\xA9\\Downloads";
    struct Case {
        const char* name;
        std::vector<FREObject> arguments;
        uint32_t flags;  // as the shell is given them
        std::string answer;
    } cases[] = {
        {"upper-case digits", {runtimeString(downloads)}, 0, shown},
        {"lower-case digits", {runtimeString(lowerCase(downloads))}, 0, shown},
        {"flag bits passed through",
         {runtimeString(downloads), runtimeInt32(KF_FLAG_DONT_VERIFY | KF_FLAG_CREATE)},
         KF_FLAG_DONT_VERIFY | KF_FLAG_CREATE,
         shown},
        {"every bit passed through", {runtimeString(downloads), runtimeInt32(-1)}, 0xFFFFFFFFu, shown},
        {"further arguments ignored",
         {runtimeString(downloads), runtimeInt32(0), runtimeString("x")},
         0,
         shown},
        {"a path of 2,013 units, whole", {runtimeString(localAppDataLow)}, 0, utf16ToUtf8(deep)},
        {"a folder the shell does not know",
         {runtimeString("{00000000-0000-0000-0000-000000000001}")},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callLog().clear();
        FREObject answer = call(getKnownFolder, c.arguments);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), c.answer);
        auto asked = callsOf(Call::KnownFolder);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].flags, c.flags);
        // A detail of 1 records a NULL token.
        EXPECT_EQ(asked[0].detail, 1) << "the token must be NULL, the calling user";
        auto made = callsOf(Call::NewString);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].number, c.answer.size() + 1) << "the length counts the zero byte";
        // The answer is made before the shell's block goes, and the block does go.
        std::vector<Call> order;
        // Only string creation and the shell-block free are kept from the log, to check their
        // order: the text must be copied out before the block it lives in is released.
        for (const CallRecord& record : callLog()) {
            if (record.call == Call::NewString || record.call == Call::TaskMemFree)
                order.push_back(record.call);
        }
        EXPECT_EQ(order, (std::vector<Call>{Call::NewString, Call::TaskMemFree}));
    }
}

// Only an exact 38-byte braced identifier with hexadecimal digits and hyphens in place is passed
// on. Blanks, missing braces, wrong length, a zero byte, a non-string, an unreadable or null-lent
// text, and flags that are not an int32 all answer "". None of them may call the shell.
TEST_P(TextQueries, KnownFolderAnswersEmptyWithoutAskingTheShellForAnythingButTheForm) {
    windowsSetKnownFolder(downloads, u"C:\\Users\\u\\Downloads");
    FREObject refused = runtimeString(downloads);
    runtimeRefuseReads(refused);
    FREObject nullText = runtimeString(downloads);
    runtimeLendNullText(nullText);
    struct Case {
        const char* name;
        std::vector<FREObject> arguments;
    } cases[] = {
        {"a blank before", {runtimeString(" " + downloads)}},
        {"a blank after", {runtimeString(downloads + " ")}},
        {"no braces", {runtimeString(downloads.substr(1, 36))}},
        {"parentheses", {runtimeString("(" + downloads.substr(1, 36) + ")")}},
        {"37 characters", {runtimeString(downloads.substr(0, 36) + "}")}},
        {"39 characters", {runtimeString(downloads.substr(0, 37) + "B}")}},
        {"a digit that is not hexadecimal", {runtimeString(downloads.substr(0, 36) + "G}")}},
        {"a hyphen out of place", {runtimeString("{374DE2901-23F-4565-9164-39C4925E467B}")}},
        {"a zero byte inside",
         {runtimeString(std::string("{374DE290-123F-\0"
                                    "565-9164-39C4925E467B}",
                                    38))}},
        {"the identifier, a zero byte and more", {runtimeString(downloads + std::string("\0xyz", 4))}},
        {"an empty text", {runtimeString("")}},
        {"no argument", {}},
        {"a number", {runtimeInt32(5)}},
        {"null", {runtimeNull()}},
        {"a text the runtime does not lend", {refused}},
        {"a text the runtime lends as null", {nullText}},
        {"flags that are a string", {runtimeString(downloads), runtimeString("16384")}},
        {"flags that are null", {runtimeString(downloads), runtimeNull()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callLog().clear();
        FREObject answer = call(getKnownFolder, c.arguments);
        ASSERT_TRUE(runtimeIsString(answer));
        EXPECT_EQ(runtimeText(answer), "");
        EXPECT_TRUE(callsOf(Call::KnownFolder).empty()) << "the shell was asked";
    }
}

// When the shell fails but hands back a block, that block is freed once. Then 20000 successful
// calls on the same identifier are made for the fixture's leak checks, and the shell-call count of
// 20001 includes the failing one.
TEST_P(TextQueries, KnownFolderFreesTheShellsBlockOnFailureTooAndKeepsNothing) {
    // The shell may hand back a block when it fails; it is the caller's to free.
    windowsKnownFolderFailureBlock(true);
    FREObject answer = call(getKnownFolder, {runtimeString(downloads)});
    ASSERT_TRUE(runtimeIsString(answer));
    EXPECT_EQ(runtimeText(answer), "");
    EXPECT_EQ(callsOf(Call::TaskMemFree).size(), 1u);
    // 20,000 calls leave the heap and the shell's blocks as they were (the fixture
    // checks both).
    windowsSetKnownFolder(downloads, u"C:\\Users\\u\\Downloads");
    FREObject id = runtimeString(downloads);
    for (int i = 0; i < 20000; i++) call(getKnownFolder, {id});
    EXPECT_EQ(callsOf(Call::KnownFolder).size(), 20001u);
}

// Every test above runs once for each value in bothTextLengths, named by textLengthName.
INSTANTIATE_TEST_SUITE_P(BothTextLengths, TextQueries, bothTextLengths, textLengthName);

}  // namespace
