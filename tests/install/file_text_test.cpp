#include "setup/install/file_text.h"

#include "tests/harness/test_support.h"
#include "tests/install/fileops_test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fileops_test::LongLine;
using fileops_test::ReadOnlyDir;
using install_test::PrivateTempDir;
using install_test::Visible;

TEST(FileContainsText, EveryReadableFileHoldsTheEmptyTextAndCaseRules) {
    test::TempDir dir;
    struct Case {
        const char* bytes; // null: the file is missing
        const char* text;
        int exact;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0, 1},
        {"", "", 1, 1},
        {"abc", "", 1, 1},
        {nullptr, "", 0, 0},
        {nullptr, "abc", 0, 0},
        {"", "a", 0, 0},
        {"first\r\nsecond Line\r\n", "LINE", 0, 1},
        {"first\r\nsecond Line\r\n", "LINE", 1, 0},
        {"first\r\nsecond Line\r\n", "Line", 1, 1},
        {"first\r\nsecond", "first\r\nsecond", 0, 0}, // lines are searched one by one
        {"first\nlast", "last", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "search.txt";
        DeleteFileA(path.c_str());
        if (c.bytes) {
            test::WriteFileBytes(path, c.bytes);
        }
        EXPECT_EQ(FileContainsText(path.c_str(), c.text, c.exact), c.expected)
            << "file [" << (c.bytes ? Visible(c.bytes) : "missing") << "] text [" << c.text
            << "] exact " << c.exact;
    }
}

TEST(ReplaceTextInFile, EveryLineRewrittenWithALineEnd) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        const char* find;
        const char* replacement;
        int exact;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one a\r\ntwo a", "a", "x", 1, "one x\r\ntwo x\r\n"},
        {"one a\r\ntwo a\r\n", "a", "x", 1, "one x\r\ntwo x\r\n\r\n"},
        {"", "a", "x", 1, "\r\n"},
        {"Path=C:\\OLD\\a\r\n", "c:\\old", "D:\\New", 0, "Path=D:\\New\\a\r\n\r\n"},
        {"Path=C:\\OLD\\a\r\n", "c:\\old", "D:\\New", 1, "Path=C:\\OLD\\a\r\n\r\n"},
        {"a\nb\n", "b", "c", 1, "a\r\nc\r\n\r\n"},
        {"a\rb", "b", "c", 1, "a\rc\r\n"},
        {std::string("a\0a", 3), "a", "b", 1, std::string("b\0b\r\n", 5)},
        // Nothing after a Ctrl-Z is lost.
        {"[a]\r\nk=old\x1A\r\n[b]\r\nm=old", "old", "new", 1,
         "[a]\r\nk=new\x1A\r\n[b]\r\nm=new\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "replace.txt";
        test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), c.find, c.replacement, c.exact), 1)
            << Visible(c.bytes);
        EXPECT_EQ(Visible(test::ReadFileBytes(path)), Visible(c.expected))
            << "file [" << Visible(c.bytes) << "] find [" << c.find << "] exact " << c.exact;
    }
}

TEST(ReplaceTextInFile, LongLinesStayWholeAndAreReplacedWhole) {
    test::TempDir dir;
    for (size_t length : {1022u, 1023u, 2044u, 3000u}) {
        // "old" straddles the reader's 1022-character pieces where the line is longer.
        std::string line = LongLine(length, 'a');
        const size_t at = length > 1023 ? 1020 : length - 3;
        line.replace(at, 3, "old");
        std::string expected = line;
        expected.replace(at, 3, "new");
        const std::string path = dir / "long.txt";
        test::WriteFileBytes(path, line + "\r\nold end\r\n");
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 1) << length;
        EXPECT_EQ(test::ReadFileBytes(path), expected + "\r\nnew end\r\n\r\n")
            << "line of " << length << " characters";
    }
}

TEST(ReplaceTextInFile, KeepsAttributesOfAReadOnlyFile) {
    test::TempDir dir;
    const std::string path = dir / "readonly.ini";
    test::WriteFileBytes(path, "Dir=old\r\n");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const DWORD attributes = GetFileAttributesA(path.c_str()); // Wine adds the archive bit
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 1);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ReadFileBytes(path), "Dir=new\r\n\r\n");
}

// Files in the private temporary directory: a rewrite must leave none behind.
std::vector<std::string> Leftovers(const test::TempDir& temp) {
    return install_test::ListDirectory(temp.Path());
}

TEST(ReplaceTextInFile, FaultsGiveZeroAndChangeNothing) {
    test::TempDir dir;
    test::TempDir temp;
    PrivateTempDir privateTemp(temp.Path());
    const std::string original = "Dir=old\r\nmore old\r\n";
    const std::string path = dir / "held.ini";
    test::WriteFileBytes(path, original);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const DWORD attributes = GetFileAttributesA(path.c_str());

    { // held open without sharing: it cannot even be read
        install_test::HeldFile held(path, false);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    }
    { // held open against writers: read, but the copy back fails
        install_test::HeldFile held(path, true);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    }
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";

    const std::string missing = dir / "missing.ini";
    EXPECT_EQ(ReplaceTextInFile(missing.c_str(), "old", "new", 1), 0);
    EXPECT_FALSE(test::PathExists(missing));
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";
}

TEST(ReplaceTextInFile, ATemporaryDirectoryThatTakesNoFileLeavesTheFile) {
    test::TempDir dir;
    const std::string path = dir / "file.ini";
    test::WriteFileBytes(path, "Dir=old\r\n");
    PrivateTempDir privateTemp(ReadOnlyDir());
    EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
    EXPECT_EQ(test::ReadFileBytes(path), "Dir=old\r\n");
}

TEST(ReadFileLines, NonEmptyLinesAsRead) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one\r\n\r\nthree", {"one", "three"}},
        {"one\r\n\r\nthree\r\n", {"one", "three"}},
        {" two \t\r\n", {" two \t"}},
        {"", {}},
        // The reader's pieces: a long line comes as several elements.
        {LongLine(1030, 'a'),
         {LongLine(1030, 'a').substr(0, 1022), LongLine(1030, 'a').substr(1022)}},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "lines.txt";
        test::WriteFileBytes(path, c.bytes);
        CStringArray lines;
        lines.Add("stale");
        EXPECT_EQ(ReadFileLines(path.c_str(), &lines), 1) << Visible(c.bytes);
        EXPECT_EQ(fileops_test::Items(lines), c.expected) << Visible(c.bytes);
    }
    CStringArray lines;
    lines.Add("stale");
    EXPECT_EQ(ReadFileLines((dir / "missing.txt").c_str(), &lines), 0);
    EXPECT_EQ(lines.GetSize(), 0);
}

} // namespace
