// CStringArray: an ordered, 0-based, growable array of CString.
#include "framework/cstring_array.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Each text goes to the end, so the returned index equals the size before the call: 0, 1, 2. The
// empty text counts as an entry like the others.
TEST(CStringArray, AddAppendsAndReturnsTheIndex) {
    CStringArray list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.Add(""), 1);
    EXPECT_EQ(list.Add("c"), 2);
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.IsEmpty());
    EXPECT_STREQ(list.GetAt(0), "a");
    EXPECT_STREQ(list[1], "");
    EXPECT_STREQ(list[2], "c");
}

TEST(CStringArray, AddTakesOverATextMovedIn) {
    CStringArray list;
    CString line("a line of more than fifteen characters");
    EXPECT_EQ(list.Add(std::move(line)), 0);
    EXPECT_STREQ(list[0], "a line of more than fifteen characters");
    EXPECT_TRUE(line.IsEmpty()); // ready to be read into again
    // The count of 10 covers the zero inside the text and the literal's own closing zero. Both
    // must survive the move, so the entry is compared through Str(); EXPECT_STREQ would stop after
    // "next".
    line.SetString("next\0line", 10);
    list.Add(std::move(line));
    EXPECT_EQ(list[1].Str(), std::string("next\0line", 10));
    EXPECT_STREQ(list[0], "a line of more than fifteen characters");
}

TEST(CStringArray, EntriesAreChangedInPlace) {
    CStringArray list;
    list.Add("a");
    list.Add("b");
    list.SetAt(0, "x");
    list.ElementAt(1) += "y";
    list[0] += "!";
    EXPECT_STREQ(list[0], "x!");
    EXPECT_STREQ(list[1], "by");
}

// A negative size counts as 0, so SetSize(-1) empties the array.
TEST(CStringArray, SetSizeGrowsWithEmptyEntriesAndShrinksFromTheEnd) {
    CStringArray list;
    list.Add("a");
    list.SetSize(3);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_STREQ(list[0], "a");
    EXPECT_STREQ(list[1], "");
    EXPECT_STREQ(list[2], "");
    list.SetSize(1);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(list[0], "a");
    list.SetSize(-1);
    EXPECT_TRUE(list.IsEmpty());
}

// Indexes start again at 0 once the array has been emptied.
TEST(CStringArray, RemoveAllEmptiesIt) {
    CStringArray list;
    list.Add("a");
    list.Add("b");
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(list.Add("c"), 0);
}

// The copy is changed and lengthened; the source must keep its text and its size of 1.
TEST(CStringArray, CopiesAreIndependent) {
    CStringArray list;
    list.Add("a");
    CStringArray copy = list;
    copy[0] = "b";
    copy.Add("c");
    EXPECT_STREQ(list[0], "a");
    EXPECT_EQ(list.GetSize(), 1);
}

} // namespace
