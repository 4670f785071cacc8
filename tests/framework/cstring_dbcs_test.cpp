// CString's character boundaries in the double-byte code page 932: ソ is 83 5C, its
// trail byte the backslash; ヂ is 83 61, its trail byte the letter a.
#include "framework/cstring.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

using test::Escaped;

namespace {

#define SO "\x83\x5C"
#define DI "\x83\x61"

class CStringCp932 : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8"; }
};

TEST_F(CStringCp932, FindMatchesWholeCharactersOnly) {
    struct Row {
        const char* text;
        const char* pattern;
        int start;
        int expected;
    };
    const Row
        rows[] =
            {
                {SO "\\", "\\", 0, 2}, // not the trail byte at 1
                {SO SO "\\", "\\", 0, 4}, {"\\" SO, "\\", 1, -1},
                {SO, "\x83", 0, -1},     // a lead byte alone: half of the character
                {"a\x83", "\x83", 0, 1}, // ... unless it stands alone at the end
                {SO "a" DI, "a", 0, 2},   {SO "a" DI, "a", 3, -1},
                {"x" SO, SO, 0, 1},       {SO, "", 0, 0},
                {SO, "", 2, 2},
            };
    for (const Row& r : rows) {
        EXPECT_EQ(CString(r.text).Find(r.pattern, r.start), r.expected)
            << Escaped(r.text) << ".Find(" << Escaped(r.pattern) << ", " << r.start << ")";
    }
    EXPECT_EQ(CString(SO "|\\").Find('\\'), 3);
}

TEST_F(CStringCp932, ReverseFindSkipsTrailAndLeadBytes) {
    EXPECT_EQ(CString("a\\" SO).ReverseFind('\\'), 1);
    EXPECT_EQ(CString(SO).ReverseFind('\\'), -1);
    EXPECT_EQ(CString(SO).ReverseFind('\x83'), -1);
    EXPECT_EQ(CString(SO "\x83").ReverseFind('\x83'), 2);
}

TEST_F(CStringCp932, ConversionsKeepDoubleByteCharacters) {
    CString s = "a" DI "b";
    EXPECT_EQ(Escaped(s.MakeUpper().Str()), Escaped("A" DI "B"));
    EXPECT_EQ(Escaped(s.MakeLower().Str()), Escaped("a" DI "b"));
    EXPECT_EQ(Escaped(s.MakeReverse().Str()), Escaped("b" DI "a"));
    CString trailing = "\x83";
    EXPECT_EQ(Escaped(trailing.MakeReverse().Str()), Escaped("\x83"));
}

} // namespace
