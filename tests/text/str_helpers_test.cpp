// The string helpers at their edges, one table of cases per function. These run in the
// default single-byte code page (1252), where é (E9) and É (C9) are a case pair.
#include "setup/text/str_helpers.h"

#include "setup/text/str_lists.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

using test::Escaped;

namespace {

struct Pair {
    const char* text;
    const char* other; // pattern, delimiter or second string
    int exact;
    int expected;
};

struct Cut {
    const char* text;
    const char* delimiter;
    const char* expected;
};

struct OneArg {
    const char* text;
    const char* expected;
};

TEST(StrHelpers, RunsInTheSingleByteCodePage) {
    ASSERT_EQ(GetACP(), 1252u);
}

TEST(StrContains, Table) {
    const Pair rows[] = {
        {"abc", "B", kIgnoreCase, 1},
        {"abc", "B", kMatchCase, 0},
        {"abc", "b", kMatchCase, 1},
        {"abc", "", kMatchCase, 1}, // the empty pattern is in every text
        {"", "", kIgnoreCase, 1},   // the empty text included
        {"", "a", kIgnoreCase, 0},
        {"abc", "abcd", kIgnoreCase, 0}, // longer than the text
        {"abc", "abc", kMatchCase, 1},
        {"Odbc32.DLL", "32.d", kIgnoreCase, 1},
        {"Odbc32.DLL", "32.d", kMatchCase, 0},
        {"x::y", "::", kMatchCase, 1}, // several characters
        {"x:y:", "::", kMatchCase, 0},
        {"\xE9t\xE9", "\xC9T", kIgnoreCase, 1}, // folded by the code page's rules, not just A-Z
        {"\xE9t\xE9", "\xC9T", kMatchCase, 0},
    };
    for (const Pair& r : rows) {
        EXPECT_EQ(StrContains(r.text, r.other, r.exact), r.expected)
            << "StrContains(" << Escaped(r.text) << ", " << Escaped(r.other) << ", " << r.exact
            << ")";
    }
}

TEST(StrEqual, Table) {
    const Pair rows[] = {
        {"Odbc32.dll", "ODBC32.DLL", kIgnoreCase, 1},
        {"Odbc32.dll", "ODBC32.DLL", kMatchCase, 0},
        {"Odbc32.dll", "Odbc32.dll", kMatchCase, 1},
        {"", "", kMatchCase, 1},
        {"", "", kIgnoreCase, 1},
        {"a", "", kIgnoreCase, 0},
        {"", "a", kIgnoreCase, 0},
        {"ab", "abc", kIgnoreCase, 0}, // a prefix is not equal
        {"a ", "a", kIgnoreCase, 0},   // nothing is trimmed
        {"\xE9", "\xC9", kIgnoreCase, 1},
        {"\xE9", "\xC9", kMatchCase, 0},
        {"[", "{", kIgnoreCase, 0}, // no case pair outside the letters
    };
    for (const Pair& r : rows) {
        EXPECT_EQ(StrEqual(r.text, r.other, r.exact), r.expected)
            << "StrEqual(" << Escaped(r.text) << ", " << Escaped(r.other) << ", " << r.exact << ")";
    }
}

TEST(StrBefore, Table) {
    const Cut rows[] = {
        {"a|b|c", "|", "a"},
        {"abc", "|", "abc"}, // delimiter missing: the whole text
        {"|abc", "|", ""},
        {"abc|", "|", "abc"},
        {"abc", "", ""}, // the empty delimiter occurs at
                         // 0
        {"", "|", ""},
        {"", "", ""},
        {"x::y::z", "::", "x"},
        {"a:b", "::", "a:b"},
        {"abc", "abc", ""},
        {"aBc", "b", "aBc"}, // case-sensitive
    };
    for (const Cut& r : rows) {
        EXPECT_EQ(Escaped(StrBefore(r.text, r.delimiter)), Escaped(r.expected))
            << "StrBefore(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
    }
}

TEST(StrAfter, Table) {
    const Cut rows[] = {
        {"a|b|c", "|", "b|c"},
        {"abc", "|", ""}, // delimiter missing: empty
        {"abc|", "|", ""},
        {"|abc", "|", "abc"},
        {"abc", "", "abc"}, // the empty delimiter gives the whole text
        {"", "|", ""},
        {"", "", ""},
        {"x::y::z", "::", "y::z"},
        {"x:::y", "::", ":y"}, // the first occurrence, from the left
        {"aBc", "b", ""},      // case-sensitive
    };
    for (const Cut& r : rows) {
        EXPECT_EQ(Escaped(StrAfter(r.text, r.delimiter)), Escaped(r.expected))
            << "StrAfter(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
    }
}

TEST(StrBetween, Table) {
    struct Row {
        const char* text;
        const char* open;
        const char* close;
        const char* expected;
    };
    const Row rows[] = {
        {"x[sec]y", "[", "]", "sec"},
        {"xsec]y", "[", "]", ""},   // no open mark
        {"x[sec", "[", "]", "sec"}, // no close mark after it: everything after the open
        {"]a[b]c", "[", "]", "b"},  // the close mark is searched after the open one
        {"x[]y", "[", "]", ""},
        {"x[a[b]", "[", "]", "a[b"}, // the first open mark counts
        {"<<a>>b>>", "<<", ">>", "a"},
        {"ab]c", "", "]", "ab"}, // empty open: from the start
        {"a[b", "[", "", ""},    // empty close: occurs at once
        {"", "[", "]", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrBetween(r.text, r.open, r.close)), Escaped(r.expected))
            << "StrBetween(" << Escaped(r.text) << ", " << Escaped(r.open) << ", "
            << Escaped(r.close) << ")";
    }
}

TEST(StrTrim, Table) {
    const OneArg rows[] = {
        {" \t\r\n\v\fa b\f\v\n\r\t ", "a b"}, // all six white-space characters, inner kept
        {"", ""},
        {" \t ", ""},
        {"a", "a"},
        {"\xA0"
         "a\xA0",
         "\xA0"
         "a\xA0"}, // no-break space is not white space
        {"\x01"
         "a\x1F",
         "\x01"
         "a\x1F"}, // nor are other control characters
    };
    for (const OneArg& r : rows) {
        EXPECT_EQ(Escaped(StrTrim(r.text)), Escaped(r.expected))
            << "StrTrim(" << Escaped(r.text) << ")";
    }
}

TEST(StrUpperLower, Table) {
    struct Row {
        const char* text;
        const char* upper;
        const char* lower;
    };
    const Row rows[] = {
        {"MiXeD 123 !_[]", "MIXED 123 !_[]", "mixed 123 !_[]"},
        {"", "", ""},
        {"\xC9t\xE9", "\xC9T\xC9", "\xE9t\xE9"}, // code-page letters too
        {"\xD7\xF7", "\xD7\xF7", "\xD7\xF7"},    // the signs among them have no case
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrUpper(r.text)), Escaped(r.upper))
            << "StrUpper(" << Escaped(r.text) << ")";
        EXPECT_EQ(Escaped(StrLower(r.text)), Escaped(r.lower))
            << "StrLower(" << Escaped(r.text) << ")";
    }
}

TEST(StrReverse, Table) {
    const OneArg rows[] = {
        {"abc", "cba"}, {"", ""}, {"a", "a"}, {"ab ", " ba"}, {"\xE9x\x83", "\x83x\xE9"},
    };
    for (const OneArg& r : rows) {
        EXPECT_EQ(Escaped(StrReverse(r.text)), Escaped(r.expected))
            << "StrReverse(" << Escaped(r.text) << ")";
    }
}

TEST(StrStripLeading, Table) {
    const Cut rows[] = {
        {"//dir", "/", "/dir"}, // one occurrence only
        {"dir", "/", "dir"},    {"x/dir", "/", "x/dir"}, {"/", "/", ""},
        {"", "/", ""},          {"dir", "", "dir"}, // the empty delimiter changes nothing
        {"::x::", "::", "x::"}, {":x", "::", ":x"},      {"ABc", "ab", "ABc"}, // case-sensitive
    };
    for (const Cut& r : rows) {
        EXPECT_EQ(Escaped(StrStripLeading(r.text, r.delimiter)), Escaped(r.expected))
            << "StrStripLeading(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
    }
}

TEST(StrStripTrailing, Table) {
    const Cut rows[] = {
        {"dir//", "/", "dir/"},
        {"dir", "/", "dir"},
        {"dir/x", "/", "dir/x"},
        {"/", "/", ""},
        {"", "/", ""},
        {"dir", "", "dir"},
        {"a\\b\\", "\\", "a\\b"},
        {"x::y::", "::", "x::y"},
        {"abXY", "XY", "ab"}, // a delimiter of several characters keeps its order
        {"abYX", "XY", "abYX"},
        {"abxy", "XY", "abxy"}, // case-sensitive
    };
    for (const Cut& r : rows) {
        EXPECT_EQ(Escaped(StrStripTrailing(r.text, r.delimiter)), Escaped(r.expected))
            << "StrStripTrailing(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ")";
    }
}

TEST(StrFromInt, Table) {
    const struct {
        int value;
        const char* expected;
    } rows[] = {
        {-42, "-42"},
        {0, "0"},
        {7, "7"},
        {1000, "1000"},
        {-1, "-1"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(StrFromInt(r.value), r.expected) << "StrFromInt(" << r.value << ")";
    }
}

TEST(StrField, Table) {
    struct Row {
        const char* text;
        const char* delimiter;
        int index;
        const char* expected;
    };
    const Row rows[] = {
        {"a | b |c", "|", 1, "a"},
        {"a | b |c", "|", 2, "b"},
        {"a | b |c", "|", 3, "c"},
        {"a | b |c", "|", 4, ""},         // beyond the last field
        {"a | b |c", "|", 0, "a | b |c"}, // below 1: the whole text, untrimmed
        {"a | b |c", "|", -1, "a | b |c"},
        {" a ", "|", INT_MIN, " a "},
        {"a||b", "|", 2, ""}, // an empty field between two delimiters counts
        {"a||b", "|", 3, "b"},
        {"|a", "|", 1, ""},
        {"a|", "|", 2, ""},
        {"a|b|c", "|", 5, ""},
        {"a|b|c", "|", INT_MAX, ""},
        {" a ", "|", 1, "a"}, // no delimiter: the whole text, trimmed
        {" a ", "|", 2, ""},
        {"\t a \r\n|b", "|", 1, "a"},
        {"x::y::z", "::", 2, "y"}, // several characters
        {"x::y::z", "::", 3, "z"},
        {" a :: b ", "::", 2, "b"},
        {"a:b", "::", 1, "a:b"},
        {"a|b", "", 1, ""}, // the empty delimiter: every field is empty
        {"a|b", "", 2, ""},
        {"a|b", "", 0, "a|b"},
        {"", "|", 1, ""},
        {"", "|", 0, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(StrField(r.text, r.delimiter, r.index)), Escaped(r.expected))
            << "StrField(" << Escaped(r.text) << ", " << Escaped(r.delimiter) << ", " << r.index
            << ")";
    }
}

struct Replace {
    const char* text;
    const char* pattern;
    const char* replacement;
    int exact;
    const char* expected;
};

TEST(StrReplace, Table) {
    const Replace rows[] = {
        {"a////b", "//", "/", kMatchCase, "a//b"}, // each occurrence of the given text once
        {"aaa", "aa", "b", kMatchCase, "ba"},      // left to right, no overlaps
        {"abab", "ab", "ba", kMatchCase, "baba"},  // the replacement is not searched again
        {"xABy", "ab", "-", kIgnoreCase, "x-y"},
        {"xABy", "ab", "-", kMatchCase, "xABy"},
        {"aXbxc", "x", "-", kIgnoreCase, "a-b-c"},
        {"aXbxc", "x", "-", kMatchCase, "aXb-c"},
        {"Path\\To\\File", "\\TO\\", "/", kIgnoreCase, "Path/File"}, // the case outside is kept
        {"\xC9t\xE9", "\xE9", "e", kIgnoreCase, "ete"},
        {"a.b.c", ".", "::", kMatchCase, "a::b::c"}, // longer replacement
        {"|a|", "|", "", kMatchCase, "a"},           // at both ends, removed
        {"abc", "abc", "", kMatchCase, ""},
        {"abc", "", "x", kMatchCase, "abc"}, // empty pattern: unchanged
        {"", "", "x", kIgnoreCase, ""},
        {"", "a", "x", kMatchCase, ""},
        {"ab", "abc", "x", kMatchCase, "ab"}, // pattern longer than the text
        {"abc", "d", "x", kMatchCase, "abc"},
    };
    for (const Replace& r : rows) {
        EXPECT_EQ(Escaped(StrReplace(r.text, r.pattern, r.replacement, r.exact)),
                  Escaped(r.expected))
            << "StrReplace(" << Escaped(r.text) << ", " << Escaped(r.pattern) << ", "
            << Escaped(r.replacement) << ", " << r.exact << ")";
    }
}

TEST(StrReplaceRepeated, Table) {
    const Replace rows[] = {
        {"a////b", "//", "/", kMatchCase, "a/b"},
        {"a////b", "/", "//", kMatchCase, "a////b"}, // the replacement holds the pattern: unchanged
        {"xABy", "ab", "-", kIgnoreCase, "x-y"},
        {"xABy", "ab", "-", kMatchCase, "xABy"},
        {"aabb", "ab", "", kMatchCase, ""},       // each removal joins its neighbours anew
        {"abb", "ab", "a", kMatchCase, "a"},      // the replacement joins with what follows
        {"abcc", "bc", "b", kMatchCase, "ab"},    // ... and with what precedes
        {"aabccc", "abc", "b", kMatchCase, "bc"}, // ... and with both sides at once
        {"xAaBby", "ab", "", kIgnoreCase, "xy"},  // folded search, cut from the given text
        {"QaBc", "ab", "-", kIgnoreCase, "Q-c"},
        {"axa", "x", "X", kMatchCase, "aXa"},
        {"axa", "x", "X", kIgnoreCase, "axa"},  // folded, the replacement holds the pattern
        {"ab", "b", "cc", kMatchCase, "acc"},   // a longer replacement that ends
        {"aab", "ab", "ba", kMatchCase, "baa"}, // ... also when it recreates an occurrence
        {"abc", "", "x", kMatchCase, "abc"},    // empty pattern: every replacement holds it
        {"", "a", "", kMatchCase, ""},
        {"abc", "d", "", kMatchCase, "abc"},
    };
    for (const Replace& r : rows) {
        EXPECT_EQ(Escaped(StrReplaceRepeated(r.text, r.pattern, r.replacement, r.exact)),
                  Escaped(r.expected))
            << "StrReplaceRepeated(" << Escaped(r.text) << ", " << Escaped(r.pattern) << ", "
            << Escaped(r.replacement) << ", " << r.exact << ")";
    }
}

// Lines read from files keep their NUL bytes, so a pattern or delimiter cut from one
// may hold one. Every helper takes it whole, NUL bytes included: it cuts where the
// whole pattern occurs and nowhere else.
TEST(StrHelpers, NulBytesArePartOfPatternsAndDelimiters) {
    const auto T = [](const char* bytes, size_t length) { return CString(bytes, int(length)); };
    const CString nul = T("\0", 1);
    const CString aNul = T("a\0", 2);
    CStringArray list;
    list.Add("ab");
    list.Add(T("a\0b", 3));
    struct Row {
        const char* call; // what is called, for the failure message
        std::function<CString()> result;
        CString expected;
    };
    const Row rows[] = {
        {"CString(\"ab\").Find(\"\\0\")", [&] { return StrFromInt(CString("ab").Find(nul)); },
         "-1"},
        {"CString(\"a\\0b\").Find(\"\\0\")", [&] { return StrFromInt(T("a\0b", 3).Find(nul)); },
         "1"},
        {"CString(\"a\\0b\").Find('\\0')", [&] { return StrFromInt(T("a\0b", 3).Find('\0')); },
         "1"},
        {"StrContains(\"ab\", \"a\\0\")",
         [&] { return StrFromInt(StrContains("ab", aNul, kMatchCase)); }, "0"},
        {"StrContains(\"A\\0b\", \"a\\0\", kIgnoreCase)",
         [&] { return StrFromInt(StrContains(T("A\0b", 3), aNul, kIgnoreCase)); }, "1"},
        {"StrBefore(\"ab\", \"\\0\")", [&] { return StrBefore("ab", nul); }, "ab"},
        {"StrBefore(\"a\\0b\", \"\\0\")", [&] { return StrBefore(T("a\0b", 3), nul); }, "a"},
        {"StrAfter(\"ab\", \"\\0\")", [&] { return StrAfter("ab", nul); }, ""},
        {"StrAfter(\"a\\0b\", \"\\0\")", [&] { return StrAfter(T("a\0b", 3), nul); }, "b"},
        {"StrBetween(\"x[a\\0]b]\", \"[\", \"\\0]\")",
         [&] { return StrBetween(T("x[a\0]b]", 7), "[", T("\0]", 2)); }, "a"},
        {"StrBetween(\"x[ab]\", \"[\", \"\\0]\")",
         [&] { return StrBetween("x[ab]", "[", T("\0]", 2)); }, "ab]"},
        {"StrStripLeading(\"a\", \"\\0\")", [&] { return StrStripLeading("a", nul); }, "a"},
        {"StrStripLeading(\"\\0a\", \"\\0\")", [&] { return StrStripLeading(T("\0a", 2), nul); },
         "a"},
        {"StrStripTrailing(\"ab\", \"\\0\")", [&] { return StrStripTrailing("ab", nul); }, "ab"},
        {"StrStripTrailing(\"ab\\0\", \"\\0\")",
         [&] { return StrStripTrailing(T("ab\0", 3), nul); }, "ab"},
        {"StrField(\"a\\0 b \\0c\", \"\\0\", 2)",
         [&] { return StrField(T("a\0 b \0c", 7), nul, 2); }, "b"},
        {"StrField(\"a b\", \"\\0\", 2)", [&] { return StrField("a b", nul, 2); }, ""},
        {"StrReplace(\"xa\", \"a\\0bc\", \"-\")",
         [&] { return StrReplace("xa", T("a\0bc", 4), "-", kMatchCase); }, "xa"},
        {"StrReplace(\"xA\\0bcz\", \"a\\0bc\", \"-\", kIgnoreCase)",
         [&] { return StrReplace(T("xA\0bcz", 6), T("a\0bc", 4), "-", kIgnoreCase); }, "x-z"},
        {"StrReplace(\"ab\", \"\\0a\", \"-\")",
         [&] { return StrReplace("ab", T("\0a", 2), "-", kMatchCase); }, "ab"},
        // GetPathBelowRoot's prefix of a network path whose server field holds a NUL.
        {"StrReplace(\"y\\\\\\\\a\", \"\\\\\\\\a\\0b\\\\s\\\\\", \"\")",
         [&] { return StrReplace("y\\\\a", T("\\\\a\0b\\s\\", 9), "", kMatchCase); }, "y\\\\a"},
        {"StrReplace(\"a\\0b\\0\", \"\\0\", \"/\")",
         [&] { return StrReplace(T("a\0b\0", 4), nul, "/", kMatchCase); }, "a/b/"},
        {"StrReplaceRepeated(\"a\\0\\0\\0b\", \"\\0\\0\", \"\\0\")",
         [&] { return StrReplaceRepeated(T("a\0\0\0b", 5), T("\0\0", 2), nul, kMatchCase); },
         T("a\0b", 3)},
        {"StrReplaceRepeated(\"xa\", \"a\\0\", \"-\")",
         [&] { return StrReplaceRepeated("xa", aNul, "-", kMatchCase); }, "xa"},
        {"StrArrayFindText({\"ab\", \"a\\0b\"}, \"\\0b\")",
         [&] { return StrFromInt(StrArrayFindText(&list, T("\0b", 2), kMatchCase)); }, "1"},
        {"StrSplitToArray(\"a\\0b\", '\\0')",
         [&] {
             CStringArray pieces;
             StrSplitToArray(T("a\0b", 3), &pieces, '\0');
             CString joined;
             for (int i = 0; i < pieces.GetSize(); ++i) {
                 joined += "[" + pieces.GetAt(i) + "]";
             }
             return joined;
         },
         "[a][b]"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Escaped(r.result().Str()), Escaped(r.expected.Str())) << r.call;
    }
}

// A text with millions of occurrences: replacing them must neither exhaust the stack
// nor rescan the text after each one (either would not finish here).
TEST(StrReplace, MillionsOfOccurrences) {
    const int blocks = 1 << 20;
    std::string text;
    for (int i = 0; i < blocks; ++i) {
        text += "aB/";
    }
    const CString result = StrReplace(text.c_str(), "b", "xy", kIgnoreCase);
    ASSERT_EQ(result.GetLength(), blocks * 4);
    for (int i = 0; i < blocks; ++i) {
        ASSERT_EQ(result.Str().compare(static_cast<size_t>(i) * 4, 4, "axy/"), 0) << "block " << i;
    }
}

TEST(StrReplaceRepeated, MillionsOfJoinedOccurrences) {
    // Every removal of "ab" joins an "a" and a "b" into the next one.
    const int half = 1 << 20;
    const std::string text = "<" + std::string(half, 'a') + std::string(half, 'b') + ">";
    EXPECT_STREQ(StrReplaceRepeated(text.c_str(), "ab", "", kMatchCase), "<>");
    const std::string slashes = "a" + std::string(2 * half, '/') + "b";
    EXPECT_STREQ(StrReplaceRepeated(slashes.c_str(), "//", "/", kMatchCase), "a/b");
}

} // namespace
