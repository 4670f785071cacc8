// The string helpers in the double-byte code page 932, where a lead byte (81-9F, E0-FC)
// and the byte after it are one character. The trail byte may be an ASCII letter or a
// sign that the helpers search for:
//   ソ 83 5C and 表 95 5C end in '\', ポ 83 7C in '|', ア 83 41 in 'A', ヂ 83 61 in 'a'.
// Searching must step over such characters, and case conversion must not touch them
// (upper-casing the 'a' of ヂ would turn it into ア).
#include "setup/text/str_helpers.h"
#include "setup/text/str_lists.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

using test::Escaped;

namespace {

#define SO "\x83\x5C"
#define HYO "\x95\x5C"
#define PO "\x83\x7C"
#define A_KANA "\x83\x41"
#define DI "\x83\x61"

class Cp932 : public testing::Test {
  protected:
    // Without the code page every case below would pass or fail for other reasons.
    void SetUp() override {
        ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";
        ASSERT_TRUE(IsDBCSLeadByte(0x83));
    }
};

TEST_F(Cp932, SearchNeverMatchesATrailByte) {
    struct Row {
        const char* text;
        const char* pattern;
        int exact;
        int expected;
    };
    const Row rows[] = {
        {SO, "\\", 1, 0},
        {SO "\\", "\\", 1, 1}, // the real one after it
        {PO, "|", 1, 0},
        {A_KANA, "A", 1, 0},
        {A_KANA, "a", 0, 0}, // folded pattern "A" against the trail 'A'
        {DI, "a", 1, 0},
        {DI, "A", 0, 0},         // the trail 'a' is not folded to 'A'
        {SO SO, "\\\x83", 1, 0}, // trail byte + next lead byte: spans two characters
        {SO, "\x83", 1, 0},      // the lead byte alone: half a character
        {"x" SO, SO, 1, 1},      // a double-byte pattern is found whole
        {"xA" A_KANA, A_KANA, 0, 1},
        {"x" DI "a", "A", 0, 1}, // the single-byte 'a' is folded as ever
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StrContains(r.text, r.pattern, r.exact), r.expected)
            << "StrContains(" << Escaped(r.text) << ", " << Escaped(r.pattern) << ", " << r.exact
            << ")";
    }
}

TEST_F(Cp932, CuttingAtDelimitersStepsOverDoubleByteCharacters) {
    struct Row {
        const char* text;
        const char* delimiter;
        const char* before;
        const char* after;
    };
    const Row rows[] = {
        {PO "|b", "|", PO, "b"},       {PO "b", "|", PO "b", ""}, // no delimiter at all
        {HYO "\\x", "\\", HYO, "x"},   {"C:" SO "\\" HYO "\\", "\\", "C:" SO, HYO "\\"},
        {A_KANA "A", "A", A_KANA, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrBefore(r.text, r.delimiter)), Escaped(r.before))
            << "StrBefore(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
        EXPECT_EQ(Escaped(StrAfter(r.text, r.delimiter)), Escaped(r.after))
            << "StrAfter(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
    }
    EXPECT_EQ(Escaped(StrField(" " PO " | " PO "|x", "|", 2)), Escaped(PO));
    EXPECT_EQ(Escaped(StrField(PO "|x", "|", 2)), Escaped("x"));
    EXPECT_EQ(Escaped(StrBetween("[" PO "]" PO, "[", "]")), Escaped(PO));
}

TEST_F(Cp932, SplittingStepsOverDoubleByteCharacters) {
    CStringArray list;
    EXPECT_EQ(StrSplitToArray(PO "|b" PO, &list, '|'), 2);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(Escaped(list[0]), Escaped(PO));
    EXPECT_EQ(Escaped(list[1]), Escaped("b" PO));
    EXPECT_EQ(StrSplitToArray(SO SO, &list, '\\'), 1);
    EXPECT_EQ(StrArrayFindText(&list, "\\", kMatchCase), -1);
    EXPECT_EQ(StrArrayFind(&list, SO SO, kIgnoreCase), 0);
}

TEST_F(Cp932, StrippingTakesWholeCharactersOnly) {
    EXPECT_EQ(Escaped(StrStripTrailing(HYO, "\\")), Escaped(HYO));
    EXPECT_EQ(Escaped(StrStripTrailing(HYO "\\", "\\")), Escaped(HYO));
    EXPECT_EQ(Escaped(StrStripTrailing("x" SO, SO)), Escaped("x"));
    EXPECT_EQ(Escaped(StrStripLeading("\\" HYO, "\\")), Escaped(HYO));
    EXPECT_EQ(Escaped(StrStripLeading(SO "x", "\x83")), Escaped(SO "x"));
}

TEST_F(Cp932, CaseConversionLeavesTrailBytesAlone) {
    struct Row {
        const char* text;
        const char* upper;
        const char* lower;
    };
    const Row rows[] = {
        {DI "a", DI "A", DI "a"},
        {A_KANA "A", A_KANA "A", A_KANA "a"},
        {"a" DI "b" A_KANA "c", "A" DI "B" A_KANA "C", "a" DI "b" A_KANA "c"},
        {"aB\x83", "AB\x83", "ab\x83"}, // a lead byte without its trail, at the end
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrUpper(r.text)), Escaped(r.upper))
            << "StrUpper(" << Escaped(r.text) << ")";
        EXPECT_EQ(Escaped(StrLower(r.text)), Escaped(r.lower))
            << "StrLower(" << Escaped(r.text) << ")";
    }
    EXPECT_EQ(StrEqual(DI, A_KANA, kIgnoreCase), 0);
    EXPECT_EQ(StrEqual("x" DI, "X" DI, kIgnoreCase), 1);
}

TEST_F(Cp932, ReversalKeepsEachCharacterWhole) {
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"a" SO "b", "b" SO "a"},
        {SO HYO, HYO SO},
        {PO "|", "|" PO},
        {"ab\x83", "\x83"
                   "ba"}, // a lead byte without its trail stays one character
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrReverse(r.text)), Escaped(r.expected))
            << "StrReverse(" << Escaped(r.text) << ")";
    }
}

TEST_F(Cp932, ReplacingStepsOverDoubleByteCharacters) {
    struct Row {
        const char* text;
        const char* pattern;
        const char* replacement;
        int exact;
        const char* replaced; // StrReplace
        const char* repeated; // StrReplaceRepeated
    };
    const Row rows[] = {
        {SO "\\x", "\\", "/", 1, SO "/x", SO "/x"},
        {SO "\\\\\\", "\\\\", "\\", 1, SO "\\\\", SO "\\"}, // byte-wise: SO would lose '\'s
        {DI "a", "a", "b", 0, DI "b", DI "b"},
        {A_KANA A_KANA, "A", "-", 0, A_KANA A_KANA, A_KANA A_KANA},
        {"x\x83"
         "abA",
         "ab", "", 1,
         "x\x83"
         "abA",
         "x\x83"
         "abA"},                                             // 'a' is a trail byte
        {SO SO "\\\\", SO "\\", "\\", 1, SO "\\\\", "\\\\"}, // joins across a character
        {"aA" DI, "a", A_KANA, 0, A_KANA A_KANA DI, A_KANA A_KANA DI},
        // A replacement that ends in a lead byte: searched again, the next '\' is its
        // trail byte; a single pass never searches the replacement.
        {"\\\\x", "\\", "\xE9", 1, "\xE9\xE9x", "\xE9\\x"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrReplace(r.text, r.pattern, r.replacement, r.exact)),
                  Escaped(r.replaced))
            << "StrReplace(" << Escaped(r.text) << ", " << Escaped(r.pattern) << ", "
            << Escaped(r.replacement) << ", " << r.exact << ")";
        EXPECT_EQ(Escaped(StrReplaceRepeated(r.text, r.pattern, r.replacement, r.exact)),
                  Escaped(r.repeated))
            << "StrReplaceRepeated(" << Escaped(r.text) << ", " << Escaped(r.pattern) << ", "
            << Escaped(r.replacement) << ", " << r.exact << ")";
    }
}

} // namespace
