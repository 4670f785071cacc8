// CString in the single-byte code page 1252: construction, searching, cutting,
// conversion, formatting and string resources.
#include "framework/cstring.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <string>

using test::Escaped;

namespace {

// The case conversions below expect \xE9 and \xC9 to be a pair, which depends on this code page.
// The ASSERT ends this test only; the others still run and may then fail for that reason.
TEST(CString, RunsInTheSingleByteCodePage) {
    ASSERT_EQ(GetACP(), 1252u);
}

// A null pointer gives an empty string even when a count of 5 comes with it, and a repeat count of
// 0 or less gives an empty string too.
TEST(CString, Construction) {
    EXPECT_EQ(CString().GetLength(), 0);
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString("abc", 2).Str(), "ab");
    EXPECT_EQ(CString(nullptr, 5).GetLength(), 0);
    EXPECT_EQ(CString("a\0b", 3).Str(), std::string("a\0b", 3)); // counted, not terminated
    EXPECT_EQ(CString('x', 3).Str(), "xxx");
    EXPECT_EQ(CString('x').Str(), "x");
    EXPECT_TRUE(CString('x', 0).IsEmpty());
    EXPECT_TRUE(CString('x', -1).IsEmpty());
}

// A null pointer stands for the empty text: appending it adds nothing, assigning it empties the
// string. The operators are tried with a CString, a C string and a single character, and with the
// C string on the left.
TEST(CString, AssignmentAndConcatenation) {
    CString s = "ab";
    s += CString("cd");
    s += "ef";
    s += static_cast<const char*>(nullptr);
    s += 'g';
    EXPECT_EQ(s.Str(), "abcdefg");
    EXPECT_EQ((CString("a") + CString("b")).Str(), "ab");
    EXPECT_EQ((CString("a") + "b").Str(), "ab");
    EXPECT_EQ(("a" + CString("b")).Str(), "ab");
    EXPECT_EQ((CString("a") + 'b').Str(), "ab");
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s = "x";
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

// Null compares equal to the empty text. "z" is 0x7A and must sort before 0xE9, which as a signed
// char would be negative and come first. Only the sign of Compare's result is checked, not its
// size.
TEST(CString, Comparison) {
    EXPECT_TRUE(CString("ab") == "ab");
    EXPECT_TRUE(CString("") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(CString("ab") != CString("aB"));
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString("ab") > CString("a"));
    EXPECT_TRUE(CString("z") < CString("\xE9")); // by unsigned byte value
    EXPECT_TRUE(CString("b") >= CString("b"));
    EXPECT_TRUE(CString("b") <= CString("b"));
    EXPECT_EQ(CString("b").Compare("b"), 0);
    EXPECT_LT(CString("B").Compare("b"), 0); // case-sensitive
    EXPECT_GT(CString("a").Compare(nullptr), 0);
}

TEST(CString, FindTable) {
    struct Row {
        const char* text;
        const char* pattern;
        int start;
        int expected;
    };
    // Results count from the beginning of the text, not from the start position: "bc" in "abcabc"
    // from 2 is found at 4, and from 5 only "c" is left, so the result is -1. A negative start
    // finds nothing; it is not raised to 0.
    const Row rows[] = {
        {"abcabc", "bc", 0, 1},  {"abcabc", "bc", 1, 1}, {"abcabc", "bc", 2, 4},
        {"abcabc", "bc", 5, -1}, {"aaa", "aa", 1, 1},    {"abc", "abcd", 0, -1},
        {"abc", "", 0, 0}, // the empty pattern is found where the search starts
        {"abc", "", 3, 3},       {"abc", "", 4, -1}, // a start beyond the text finds nothing
        {"abc", "a", -1, -1},    {"", "", 0, 0},         {"", "a", 0, -1},
        {"aBc", "b", 0, -1}, // case-sensitive
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CString(r.text).Find(r.pattern, r.start), r.expected)
            << Escaped(r.text) << ".Find(" << Escaped(r.pattern) << ", " << r.start << ")";
    }
    // A null pattern is never found, unlike the empty pattern in the table. The zero that ends the
    // text is not part of it, so searching for '\0' fails as well.
    EXPECT_EQ(CString("abc").Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(CString("a|b").Find('|'), 1);
    EXPECT_EQ(CString("a|b|").Find('|', 2), 3);
    EXPECT_EQ(CString("abc").Find('\0'), -1);
}

TEST(CString, ReverseFindTable) {
    struct Row {
        const char* text;
        char ch;
        int expected;
    };
    // The result counts from the front although the last match wins: a\b\c has backslashes at 1
    // and 3 and gives 3.
    const Row rows[] = {
        {"a\\b\\c", '\\', 3}, {"\\abc", '\\', 0}, {"abc\\", '\\', 3},
        {"abc", 'x', -1},     {"", 'a', -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CString(r.text).ReverseFind(r.ch), r.expected)
            << Escaped(r.text) << ".ReverseFind('" << r.ch << "')";
    }
}

// Counts outside the text are clamped, never read past it.
TEST(CString, CuttingTable) {
    const CString abc = "abc";
    struct Row {
        const char* what;
        // Holds the finished result, since the calls run while the table is built; what only names
        // the call in a failure message.
        CString result;
        const char* expected;
    };
    // A negative start is raised to 0 before the count applies, so Mid(-2, 3) gives all of "abc"
    // and not just "a". A count that is too large is cut to what is left: Mid(1, 99) gives "bc".
    const Row rows[] = {
        {"Left(-1)", abc.Left(-1), ""},       {"Left(0)", abc.Left(0), ""},
        {"Left(2)", abc.Left(2), "ab"},       {"Left(99)", abc.Left(99), "abc"},
        {"Mid(-1)", abc.Mid(-1), "abc"},      {"Mid(0)", abc.Mid(0), "abc"},
        {"Mid(1)", abc.Mid(1), "bc"},         {"Mid(3)", abc.Mid(3), ""},
        {"Mid(9)", abc.Mid(9), ""},           {"Mid(1, 1)", abc.Mid(1, 1), "b"},
        {"Mid(1, 99)", abc.Mid(1, 99), "bc"}, {"Mid(1, 0)", abc.Mid(1, 0), ""},
        {"Mid(1, -2)", abc.Mid(1, -2), ""},   {"Mid(-2, 3)", abc.Mid(-2, 3), "abc"},
        {"Mid(5, 1)", abc.Mid(5, 1), ""},     {"Right(-1)", abc.Right(-1), ""},
        {"Right(0)", abc.Right(0), ""},       {"Right(2)", abc.Right(2), "bc"},
        {"Right(99)", abc.Right(99), "abc"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.result.Str(), r.expected) << "\"abc\"." << r.what;
    }
}

// The steps build on each other: MakeLower starts from the upper-case text and MakeReverse from
// the lower-case one. Returning the object itself is what lets calls be chained, as on the empty
// string at the end.
TEST(CString, ConversionsChangeTheObjectAndReturnIt) {
    CString s = "Mixed \xE9\xC9!";
    EXPECT_EQ(&s.MakeUpper(), &s);
    EXPECT_EQ(s.Str(), "MIXED \xC9\xC9!");
    EXPECT_EQ(s.MakeLower().Str(), "mixed \xE9\xE9!");
    EXPECT_EQ(s.MakeReverse().Str(), "!\xE9\xE9 dexim");
    CString empty;
    EXPECT_TRUE(empty.MakeUpper().MakeReverse().IsEmpty());
}

TEST(CString, TrimTable) {
    struct Row {
        const char* text;
        const char* left;  // TrimLeft
        const char* right; // TrimRight
    };
    const Row rows[] = {
        {" \t\r\n\v\fa b \t\r\n\v\f", "a b \t\r\n\v\f", " \t\r\n\v\fa b"},
        {"", "", ""},
        {"   ", "", ""},
        {"\xA0x\x01", "\xA0x\x01", "\xA0x\x01"}, // only the six white-space characters
    };
    for (const Row& r : rows) {
        // Two copies, because each trim changes its own object and the right trim must see the
        // blanks at the front.
        CString left = r.text, right = r.text;
        EXPECT_EQ(Escaped(left.TrimLeft().Str()), Escaped(r.left)) << Escaped(r.text);
        EXPECT_EQ(Escaped(right.TrimRight().Str()), Escaped(r.right)) << Escaped(r.text);
    }
}

// The second text comes to 5002 characters, so a fixed buffer of usual size would cut it. Each
// call replaces the former contents, down to an empty result.
TEST(CString, FormatIsNotCutShort) {
    CString s;
    s.Format("%d|%s|%c", -42, "ab", 'z');
    EXPECT_EQ(s.Str(), "-42|ab|z");
    const std::string longText(5000, 'q');
    s.Format("<%s>", longText.c_str());
    EXPECT_EQ(s.Str(), "<" + longText + ">");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

// The test program's string table (made by the build) holds strings around the size
// that LoadString offers first.
TEST(CString, LoadStringTakesTheWholeResource) {
    struct Row {
        UINT id;
        std::string expected;
    };
    // LoadStringA returns the number of characters copied, so with a buffer of 256 a text of 255
    // and a longer one that was cut both report 255. Lengths 254, 255 and 256 test both sides of
    // that point.
    const Row rows[] = {
        {1, "short"},
        {2, std::string(254, 'x')},
        {3, std::string(255, 'y')},
        {4, std::string(256, 'z')},
        {5,
         [] {
             std::string s;
             // 300 rounds of ten digits make 3000 characters, far more than the rows above.
             for (int i = 0; i < 300; ++i) {
                 s += "0123456789";
             }
             return s;
         }()},
    };
    for (const Row& r : rows) {
        CString s = "old";
        EXPECT_TRUE(s.LoadString(r.id)) << "id " << r.id;
        EXPECT_EQ(s.Str(), r.expected) << "id " << r.id;
    }
    // A failed load must not leave the old text behind.
    CString missing = "old";
    EXPECT_FALSE(missing.LoadString(99));
    EXPECT_TRUE(missing.IsEmpty());
}

} // namespace
