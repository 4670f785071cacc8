/*
 * Pins down which INI sections get listed by name and which get copied whole into another file.
 * Each test writes exact bytes into its own temporary directory, runs the function and compares
 * what comes out, since line ends, trailing lines and control bytes are part of the result. One
 * constant source text serves the tests of selection, of faults and of a destination that is the
 * source. A copy gives 1 even when no section matched, while 0 goes with files left as they were.
 */
#include "setup/install/ini_section_copy.h"

#include "setup/paths/directories.h"
#include "tests/harness/test_support.h"
#include "tests/install/fileops_test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fileops_test::Array;
using fileops_test::Items;
using fileops_test::LongLine;
using install_test::Visible;

// A header counts only when its bracket is the first character of the line, so k=[not], the
// indented one and ;[comment] yield nothing, and neither does an empty []. Names are trimmed ([
// Spaced ] gives Spaced), repeats are kept, and the unclosed [last still counts.
TEST(ListIniSections, SectionLinesThatStartTheLineInFileOrder) {
    test::TempDir dir;
    const std::string path = dir / "list.ini";
    test::WriteFileBytes(path, "k=[not]\r\n[First]\r\n [Indented]\r\n[ Spaced ] ; note\r\n"
                               "[]\r\n;[comment]\r\n[First]\r\n[last");
    CStringArray sections;
    sections.Add("stale");
    EXPECT_EQ(ListIniSections(path.c_str(), &sections), 1);
    EXPECT_EQ(Items(sections), (std::vector<std::string>{"First", "Spaced", "First", "last"}));

    // The array holds four names by now, so a size of 0 shows that a missing file clears it too.
    EXPECT_EQ(ListIniSections((dir / "missing.ini").c_str(), &sections), 0);
    EXPECT_EQ(sections.GetSize(), 0);
}

// Other and other differ in case alone, and the last line has no line end: a copy has to gather
// both sections and end the final line itself.
const char* const kSource = "; before the first section\r\n"
                            "top=1\r\n"
                            "[Rename]\r\n"
                            "NUL=C:\\old.dll\r\n"
                            "; a comment\r\n"
                            "\r\n"
                            "[Other]\r\n"
                            "o=1\r\n"
                            "[Skipped]\r\n"
                            "s=1\r\n"
                            "[other]\r\n"
                            "o=2";

TEST(CopyIniSections, NamedSectionsWholeInSourceOrderWithoutThePreamble) {
    test::TempDir dir;
    const std::string source = dir / "source.ini";
    test::WriteFileBytes(source, kSource);
    const std::string renameOnly = "[Rename]\r\nNUL=C:\\old.dll\r\n; a comment\r\n\r\n";
    struct Case {
        CStringArray sections;
        std::string expected;
    };
    // A list that is empty or matches nothing is no fault: the result is 1 and the destination
    // ends up empty. With OTHER and rename, [Rename] comes first as in the source, both Other
    // sections follow, and the closing o=2 gains a CR LF.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"rename"}, renameOnly},
        {{"RENAME"}, renameOnly},
        {{"ReNaMe"}, renameOnly},
        // The list's order does not count: the source's does.
        {{"OTHER", "rename"}, renameOnly + "[Other]\r\no=1\r\n[other]\r\no=2\r\n"},
        {{"missing"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        CStringArray sections;
        for (const char* name : c.first) {
            sections.Add(name);
        }
        const std::string destination = dir / "destination.ini";
        test::WriteFileBytes(destination, "stale content\r\n");
        EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 1)
            << testing::PrintToString(Items(sections));
        EXPECT_EQ(Visible(test::ReadFileBytes(destination)), Visible(c.second))
            << testing::PrintToString(Items(sections));
    }

    const std::string single = dir / "single.ini";
    EXPECT_EQ(CopyIniSection(source.c_str(), single.c_str(), "rename"), 1);
    EXPECT_EQ(test::ReadFileBytes(single), renameOnly);
}

TEST(CopyIniSections, LongLinesAndWhatFollowsACtrlZStayWhole) {
    test::TempDir dir;
    const std::string source = dir / "source.ini";
    const std::string destination = dir / "destination.ini";
    // ReadIniSectionLines cuts a line at 1022 characters, so these lengths are one full piece, one
    // character more, two full pieces, and 2 * 1022 + 956. The same line under [drop] shows that
    // its later pieces are dropped with their section.
    for (size_t length : {1022u, 1023u, 2044u, 3000u}) {
        const std::string line = LongLine(length, 'a');
        test::WriteFileBytes(source,
                             "[keep]\r\n" + line + "\r\n[drop]\r\n" + line + "\r\n[Keep]\r\nx=1");
        CStringArray sections = Array({"keep"});
        EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 1) << length;
        EXPECT_EQ(test::ReadFileBytes(destination), "[keep]\r\n" + line + "\r\n[Keep]\r\nx=1\r\n")
            << "line of " << length << " characters";
    }
    // Text-mode reading ends a file at Ctrl-Z (0x1A), which would lose [c]. The source ends with a
    // line end and [c] is copied, so the empty line behind it is copied too: hence the second CR
    // LF in the expected text.
    test::WriteFileBytes(source, "[a]\r\nk=1\x1A\r\n[b]\r\nm=2\r\n[c]\r\nn=3\r\n");
    CStringArray sections = Array({"a", "c"});
    EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 1);
    EXPECT_EQ(Visible(test::ReadFileBytes(destination)),
              Visible("[a]\r\nk=1\x1A\r\n[c]\r\nn=3\r\n\r\n"));
}

TEST(CopyIniSections, FaultsGiveZeroAndChangeNothing) {
    test::TempDir dir;
    const std::string source = dir / "source.ini";
    test::WriteFileBytes(source, kSource);
    const std::string destination = dir / "destination.ini";
    const std::string previous = "[Kept]\r\nk=1\r\n";
    test::WriteFileBytes(destination, previous);
    CStringArray sections = Array({"rename"});

    // A missing source: the destination is neither created nor emptied.
    const std::string missing = dir / "missing.ini";
    const std::string fresh = dir / "fresh.ini";
    EXPECT_EQ(CopyIniSections(missing.c_str(), destination.c_str(), &sections), 0);
    EXPECT_EQ(test::ReadFileBytes(destination), previous);
    EXPECT_EQ(CopyIniSections(missing.c_str(), fresh.c_str(), &sections), 0);
    EXPECT_FALSE(test::PathExists(fresh));

    { // a source held open without sharing by another process
        install_test::HeldFile held(source, false);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 0);
    }
    EXPECT_EQ(test::ReadFileBytes(destination), previous);

    { // a destination held open without sharing by another process
        // The block has to end before the destination is read back, because a file held without
        // sharing cannot be opened for the comparison.
        install_test::HeldFile held(destination, false);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 0);
    }
    EXPECT_EQ(test::ReadFileBytes(destination), previous);

    // A destination directory that takes no file, and one that is missing (it is not
    // created).
    const std::string locked = fileops_test::ReadOnlyDir() + "\\copy.ini";
    EXPECT_EQ(CopyIniSections(source.c_str(), locked.c_str(), &sections), 0);
    EXPECT_FALSE(test::PathExists(locked));
    const std::string absent = dir / "absent\\copy.ini";
    EXPECT_EQ(CopyIniSections(source.c_str(), absent.c_str(), &sections), 0);
    EXPECT_FALSE(test::PathExists(dir / "absent"));

    EXPECT_EQ(test::ReadFileBytes(source), kSource);
}

// Opening the destination empties it: a destination that is the source, however spelt,
// is refused before anything is opened, and the file keeps every byte.
TEST(CopyIniSections, TheSourceItselfAsDestinationIsRefused) {
    test::TempDir dir;
    CreateDirectoryA((dir / "sub").c_str(), nullptr);
    const std::string source = dir / "Source File.ini";
    test::WriteFileBytes(source, kSource);
    const std::string shortName = GetShortPath(source.c_str()).Str();
    ASSERT_FALSE(shortName.empty());
    // Without a short name that differs, the last spelling in the list below would only repeat the
    // first and prove nothing.
    ASSERT_NE(shortName, source);
    std::string upper = source;
    CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    const CString current = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDirectoryA((dir / "sub").c_str()));
    for (const std::string& destination : {source, upper, dir / "sub\\..\\Source File.ini",
                                           std::string("..\\Source File.ini"), shortName}) {
        CStringArray sections = Array({"rename", "other"});
        EXPECT_EQ(CopyIniSections(source.c_str(), destination.c_str(), &sections), 0)
            << destination;
        // The code tells a refusal from a failed open, and it is read before the next copy can set
        // another.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << destination;
        EXPECT_EQ(CopyIniSection(source.c_str(), destination.c_str(), "rename"), 0) << destination;
        EXPECT_EQ(test::ReadFileBytes(source), kSource) << destination;
    }
    // Set back before dir is destroyed, because Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryA(current);
}

} // namespace
