// The string-list helpers: splitting, copying, searching and removing repeated entries.
#include "setup/text/str_lists.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using test::Escaped;

namespace {

// Checks the string-list helpers by building CStringArray lists from literals or generated
// strings, running a helper on them and comparing the outcome as vectors of std::string. ListOf
// makes the input lists of the fixed cases, and Entries turns a list back into a vector that gtest
// can compare and print. Table tests loop over rows of input and expected result, while the last
// test checks duplicate removal against a simple model computed beside it. Lists are local to each
// test or loop pass, so no case depends on an earlier one.
CStringArray ListOf(std::initializer_list<const char*> entries) {
    CStringArray list;
    for (const char* e : entries) {
        list.Add(e);
    }
    return list;
}

// Copies the entries in index order, so one comparison of the result checks count, order and
// content together.
std::vector<std::string> Entries(const CStringArray& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.GetSize(); ++i) {
        entries.push_back(list[i].Str());
    }
    return entries;
}

TEST(StrSplitToArray, Table) {
    struct Row {
        const char* text;
        char delimiter;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"a,b,,c", ',', {"a", "b", "", "c"}}, // empty pieces are kept
        {"a,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {"", ',', {""}}, // the empty text: one empty entry
        {",", ',', {"", ""}},
        {"abc", ',', {"abc"}},
        {" a , b ", ',', {" a ", " b "}}, // pieces are not trimmed
        {"a|b,c", '|', {"a", "b,c"}},
        {"a,b", '\0', {"a,b"}}, // a NUL delimiter splits only at NUL bytes
    };
    for (const Row& r : rows) {
        // The two old entries make leftovers visible: if they survived, the empty text would give
        // three entries instead of one.
        CStringArray list = ListOf({"old", "entries"}); // emptied first
        const int count = StrSplitToArray(r.text, &list, r.delimiter);
        // The delimiter goes to Escaped with a length of 1, since a lone char has no terminator
        // and one row uses NUL itself.
        EXPECT_EQ(Entries(list), r.expected)
            << "StrSplitToArray(" << Escaped(r.text) << ", " << Escaped(&r.delimiter, 1) << ")";
        // The return value is the number of pieces, so it is 1, not 0, for the empty text.
        EXPECT_EQ(count, static_cast<int>(r.expected.size())) << Escaped(r.text);
    }
}

TEST(StrArrayCopy, CopiesEntryByEntryOverWhatWasThere) {
    CStringArray source = ListOf({"a", "", "c"});
    // Longer than the source on purpose: a copy that only overwrote entries 0 to 2 would leave "w"
    // at the end.
    CStringArray destination = ListOf({"x", "y", "z", "w"});
    StrArrayCopy(&destination, &source);
    EXPECT_EQ(Entries(destination), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(Entries(source), (std::vector<std::string>{"a", "", "c"}));

    // An empty source is a real list and clears the destination, unlike the null source in the
    // next test.
    CStringArray empty;
    StrArrayCopy(&destination, &empty);
    EXPECT_EQ(destination.GetSize(), 0);
}

TEST(StrArrayCopy, MissingListLeavesTheOtherUntouched) {
    CStringArray list = ListOf({"a", "b"});
    StrArrayCopy(nullptr, &list);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b"}));
    StrArrayCopy(&list, nullptr);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b"}));
}

// Emptying the destination first would lose a list copied onto itself.
TEST(StrArrayCopy, OntoItselfKeepsTheEntries) {
    CStringArray list = ListOf({"a", "b"});
    StrArrayCopy(&list, &list);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b"}));
}

// StrArrayFind/StrArrayContains compare whole entries; StrArrayFindText and
// StrArrayContainsText search inside each entry. One table for the four.
TEST(StrArraySearch, Table) {
    struct Row {
        std::vector<const char*> list;
        const char* text;
        int exact;
        // Both columns hold the zero-based index of the first match, or -1 for none. In {"x", "Y",
        // "y"}, searching for "y" gives 1 when case is ignored and 2 when it counts.
        int find;     // StrArrayFind
        int findText; // StrArrayFindText
    };
    const Row rows[] = {
        {{"x", "Y", "y"}, "y", kIgnoreCase, 1, 1},
        {{"x", "Y", "y"}, "y", kMatchCase, 2, 2},
        {{"alpha", "beta"}, "ET", kIgnoreCase, -1, 1},
        {{"alpha", "beta"}, "ET", kMatchCase, -1, -1},
        {{"alpha", "beta"}, "beta", kMatchCase, 1, 1},
        {{"alpha", "beta"}, "betas", kIgnoreCase, -1, -1}, // the entry is searched, not the text
        {{"alpha", "beta"}, "", kIgnoreCase, -1, 0},       // the empty text is in every entry
        {{"alpha", "", "beta"}, "", kMatchCase, 1, 0},
        {{}, "", kIgnoreCase, -1, -1}, // an empty list
        {{}, "a", kMatchCase, -1, -1},
        {{"\xE9t\xE9", "x"}, "\xC9T\xC9", kIgnoreCase, 0, 0},
    };
    for (const Row& r : rows) {
        CStringArray list;
        std::string shown = "{";
        for (const char* e : r.list) {
            list.Add(e);
            shown += Escaped(e) + " ";
        }
        shown += "}, " + Escaped(r.text) + ", " + std::to_string(r.exact);
        EXPECT_EQ(StrArrayFind(&list, r.text, r.exact), r.find) << "StrArrayFind(" << shown << ")";
        // The expected answer is derived from the index column. Index 0 is a match, hence >= 0,
        // and the result must be exactly 1 or 0.
        EXPECT_EQ(StrArrayContains(&list, r.text, r.exact), r.find >= 0 ? 1 : 0)
            << "StrArrayContains(" << shown << ")";
        EXPECT_EQ(StrArrayFindText(&list, r.text, r.exact), r.findText)
            << "StrArrayFindText(" << shown << ")";
        EXPECT_EQ(StrArrayContainsText(&list, r.text, r.exact), r.findText >= 0 ? 1 : 0)
            << "StrArrayContainsText(" << shown << ")";
        EXPECT_EQ(list.GetSize(), static_cast<int>(r.list.size())) << "list changed: " << shown;
    }
}

TEST(StrArrayRemoveDuplicates, Table) {
    struct Row {
        std::vector<std::string> list;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {{"a", "b", "a", "c", "b"}, {"a", "b", "c"}}, // first occurrences, in order
        {{"a", "A"}, {"a", "A"}},                     // case-sensitive
        {{}, {}},
        {{"x"}, {"x"}},
        {{"", "", "a", ""}, {"", "a"}}, // the empty entry is one like any other
        {{"b", "b", "b"}, {"b"}},
        {{"a ", "a"}, {"a ", "a"}}, // not trimmed
        {{"c", "b", "a", "a", "b", "c"}, {"c", "b", "a"}},
    };
    for (const Row& r : rows) {
        CStringArray list;
        std::string shown;
        for (const std::string& e : r.list) {
            list.Add(e.c_str());
            shown += Escaped(e) + " ";
        }
        StrArrayRemoveDuplicates(&list);
        EXPECT_EQ(Entries(list), r.expected) << "StrArrayRemoveDuplicates({" << shown << "})";
    }
}

// Against the plain form (keep an entry when no kept one equals it) on generated lists.
TEST(StrArrayRemoveDuplicates, AgreesWithKeepingFirstOccurrences) {
    std::mt19937 random(7);
    for (int n = 0; n < 300; ++n) {
        // Only 16 values are possible, so a list of more than 16 entries is certain to hold
        // duplicates; size 0 covers the empty list.
        std::uniform_int_distribution<int> size(0, 40), value(0, 15);
        CStringArray list;
        std::vector<std::string> expected;
        const int entries = size(random);
        for (int i = 0; i < entries; ++i) {
            const int v = value(random);
            // Gives each v its own string: v % 3 sets the number of leading k's, and the last
            // letter is a to h below 8, A to H from 8 on. For example, 4 gives "ke" and 8 gives
            // "kkA".
            const std::string entry = std::string(static_cast<size_t>(v % 3), 'k') +
                                      static_cast<char>(v < 8 ? 'a' + v : 'A' + v - 8);
            list.Add(entry.c_str());
            // The model scans everything kept so far, which stays cheap because at most 16
            // different entries can be kept.
            bool kept = false;
            for (const std::string& e : expected) {
                kept = kept || e == entry;
            }
            if (!kept) {
                expected.push_back(entry);
            }
        }
        StrArrayRemoveDuplicates(&list);
        EXPECT_EQ(Entries(list), expected) << "generated list " << n;
    }
}

} // namespace
