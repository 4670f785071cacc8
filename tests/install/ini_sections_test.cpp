/*
 * Pins down, byte for byte, how the key lines of an INI section are read, how sections are removed
 * from a file and how one is appended. Each test puts content into a fresh temporary directory,
 * calls the function and compares the array or the file afterwards. Removal goes by way of a
 * temporary file, so its tests first point TMP and TEMP at a private directory and check what is
 * left there. Section names match without regard to case, and repeated sections are treated alike.
 */
#include "setup/install/ini_sections.h"

#include "setup/install/unique_name.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using install_test::Visible;

CStringArray Array(std::initializer_list<const char*> items) {
    CStringArray array;
    for (const char* item : items) {
        array.Add(item);
    }
    return array;
}

std::vector<std::string> Items(const CStringArray& array) {
    std::vector<std::string> items;
    for (int i = 0; i < array.GetSize(); ++i) {
        items.push_back(array[i].Str());
    }
    return items;
}

// A key line of exactly length characters.
std::string LongLine(size_t length, char fill) {
    std::string line = "k=";
    while (line.size() < length) {
        // The letters run in a cycle of ten: with fill 'a' the text after k= is cdefghijab, then c
        // again. A piece that is lost or moved therefore shows, unless the shift is a multiple of
        // ten.
        line += static_cast<char>(fill + line.size() % 10);
    }
    return line;
}

TEST(ReadIniSectionLines, CollectsTheKeyLinesOfTheSection) {
    test::TempDir dir;
    const std::string file = dir / "lines.ini";
    const std::string longLine = LongLine(1500, 'a');
    struct Row {
        const char* name;
        std::string content;
        const char* section;
        std::vector<std::string> lines;
    };
    // A key line needs an equals sign with something before it: "; c=1" is kept, "; note" and "=v"
    // are not. A bracketed name inside a key line counts as a header here, unlike in
    // ListIniSections. Of the 1500 characters the first 1022 come back; the other 478 hold no
    // equals sign and yield no entry.
    const Row rows[] = {
        {"every section of the name, as read",
         "k=before\r\n[Rename]\r\nNUL=a\r\n  x = y\r\n; note\r\n\r\n; c=1\r\n=v\r\n[other]\r\n"
         "z=1\r\n[RENAME]\r\nlast=2",
         "rename",
         {"NUL=a", "  x = y", "; c=1", "last=2"}},
        {"no such section", "[a]\r\nk=1\r\n", "b", {}},
        {"a key line that names a section ends the one before",
         "[a]\r\nDir=C:\\[b]\\x\r\nk=1\r\n",
         "a",
         {}},
        {"and starts its own", "[a]\r\nDir=C:\\[b]\\x\r\nk=1\r\n[b]\r\nm=2\n", "b", {"k=1", "m=2"}},
        {"line feeds alone", "[s]\nk=1\nm=2\n", "S", {"k=1", "m=2"}},
        {"a long line comes in pieces",
         "[s]\r\n" + longLine + "\r\nj=1",
         "s",
         {longLine.substr(0, 1022), "j=1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteFileBytes(file, row.content);
        CStringArray lines = Array({"left over"});
        EXPECT_EQ(ReadIniSectionLines(file.c_str(), row.section, &lines), 1);
        EXPECT_EQ(Items(lines), row.lines);
    }
}

TEST(ReadIniSectionLines, MissingFile) {
    test::TempDir dir;
    CStringArray lines = Array({"left over"});
    EXPECT_EQ(ReadIniSectionLines((dir / "missing.ini").c_str(), "rename", &lines), 0);
    EXPECT_EQ(lines.GetSize(), 0);
    EXPECT_FALSE(test::PathExists(dir / "missing.ini"));
}

TEST(RemoveIniSections, RewritesWithoutTheSections) {
    test::TempDir dir;
    // The test does not create tmp itself, so the first rewrite meets a missing directory and the
    // later ones an existing one.
    install_test::PrivateTempDir temp(dir / "tmp");
    const std::string file = dir / "rewrite.ini";
    // 1022 characters are one full piece of a line and 2044 are two, while 1500 and 3000 leave a
    // remainder (478 and 956). Each line starts at another letter, so mixed-up pieces show.
    const std::string l1500 = LongLine(1500, 'a');
    const std::string l1022 = LongLine(1022, 'b');
    const std::string l2044 = LongLine(2044, 'c');
    const std::string l3000 = LongLine(3000, 'd');
    struct Row {
        const char* name;
        std::vector<const char*> sections;
        std::string before;
        std::string after;
    };
    // The read that meets the end of the file delivers a last (empty) line too, and it
    // is written when its section stays.
    const Row rows[] = {
        {"one section",
         {"x"},
         "a=1\r\n[x]\r\nk=1\r\n; c\r\n\r\n[y]\r\nm=2\r\n",
         "a=1\r\n[y]\r\nm=2\r\n\r\n"},
        {"case does not count", {"X"}, "[x]\r\nk=1\r\n[Y]\r\nm=2", "[Y]\r\nm=2\r\n"},
        {"several, each time they come",
         {"a", "c"},
         "[a]\r\n1=1\r\n[b]\r\n2=2\r\n[c]\r\n3=3\r\n[A]\r\n4=4\r\n[d]\r\n",
         "[b]\r\n2=2\r\n[d]\r\n\r\n"},
        {"line feeds become CR LF", {"x"}, "[y]\nm=2\n[x]\nk=1\n", "[y]\r\nm=2\r\n"},
        {"nothing to remove", {}, "a=1\nb=2", "a=1\r\nb=2\r\n"},
        {"a commented header is no header",
         {"x"},
         "[ x ] ; c\r\nk=1\r\n; [y]\r\nj=2\r\n[z]\r\n",
         "[z]\r\n\r\n"},
        {"what follows a Ctrl-Z byte stays",
         {"x"},
         "a=1\r\n\x1A\r\n[x]\r\nk=1\r\n[y]\r\nm=\x1A"
         "2\r\n",
         "a=1\r\n\x1A\r\n[y]\r\nm=\x1A"
         "2\r\n\r\n"},
        {"long lines stay whole",
         {"drop"},
         "[keep]\r\n" + l1500 + "\r\n[drop]\r\n" + l3000 + "\r\n" + l1022 + "\r\n[keep2]\r\n" +
             l1022 + "\r\n" + l2044 + "\r\n" + l3000,
         "[keep]\r\n" + l1500 + "\r\n[keep2]\r\n" + l1022 + "\r\n" + l2044 + "\r\n" + l3000 +
             "\r\n"},
    };
    // A final line end has two outcomes. In the first row [y] stays, so the empty line behind it
    // adds a CR LF; in the line feeds row the removed [x] comes last and takes the empty line with
    // it. A last line without its end, such as m=2, gains just one CR LF.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteFileBytes(file, row.before);
        CStringArray sections;
        for (const char* section : row.sections) {
            sections.Add(section);
        }
        EXPECT_EQ(RemoveIniSections(file.c_str(), &sections), 1);
        const std::string after = test::ReadFileBytes(file);
        EXPECT_TRUE(after == row.after) << Visible(after) << "\n-- expected --\n"
                                        << Visible(row.after);
        // The temporary directory was made, and the temporary file is gone again.
        EXPECT_TRUE(test::PathExists(dir / "tmp"));
        EXPECT_TRUE(install_test::ListDirectory(dir / "tmp").empty());
    }
}

TEST(RemoveIniSections, OneSectionAndMissingFile) {
    test::TempDir dir;
    // The temporary directory is the file's own here, so the listing at the end shows both that no
    // temporary file stayed and that the missing file was not created.
    install_test::PrivateTempDir temp(dir.Path());
    const std::string file = dir / "one.ini";
    test::WriteFileBytes(file, "[a]\r\nx=1\r\n[b]\r\ny=2\r\n");
    EXPECT_EQ(RemoveIniSection(file.c_str(), "B"), 1);
    EXPECT_EQ(test::ReadFileBytes(file), "[a]\r\nx=1\r\n");
    EXPECT_EQ(RemoveIniSection((dir / "missing.ini").c_str(), "a"), 0);
    EXPECT_FALSE(test::PathExists(dir / "missing.ini"));
    EXPECT_EQ(install_test::ListDirectory(dir.Path()), std::vector<std::string>{"one.ini"});
}

// Two rewrites in the same second draw the same first name. A file that is already there
// under the name MakeTempFileName gives must never become a rewrite's temporary file,
// also when another handle holds it open for reading without letting others read it:
// it cannot be opened, but it is there, and the name is not offered.
TEST(RemoveIniSections, NeverWritesIntoAFileThatIsThere) {
    test::TempDir dir;
    install_test::PrivateTempDir temp(dir / "tmp");
    CreateDirectoryA((dir / "tmp").c_str(), nullptr);
    const std::string file = dir / "shared.ini";
    const std::string before = "[keep]\r\nk=1\r\n[drop]\r\nd=2\r\n";
    for (int attempt = 0; attempt < 10; ++attempt) {
        test::WriteFileBytes(file, before);
        // Starting right after a tick gives the attempt almost a whole second in which the draws
        // agree.
        const time_t second = install_test::NextSecond();
        const std::string name = MakeTempFileName().Str();
        // CREATE_NEW makes sure the file is the test's own. Sharing for writing alone keeps
        // readers out but lets a writer in, so a rewrite that took this name could really write,
        // and the size would show it.
        ScopedFileHandle there(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr,
                                           CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(there.IsValid()) << name;
        const std::string offered = MakeTempFileName().Str();
        const int result = RemoveIniSection(file.c_str(), "drop");
        LARGE_INTEGER size = {};
        // The size is taken through the open handle, since a second reader would be turned away.
        // The handle has to close before DeleteFileA can succeed, as it does not share deletion.
        GetFileSizeEx(there.Get(), &size);
        there.Close();
        DeleteFileA(name.c_str());
        // This comes after the clean-up and before the expectations, so a spoilt attempt leaves no
        // file behind and is not judged.
        if (time(nullptr) != second) {
            continue; // the second changed on the way: the draws differ
        }
        EXPECT_NE(offered, name) << "a held file was taken for free";
        EXPECT_EQ(size.QuadPart, 0) << "the rewrite wrote into " << name;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(test::ReadFileBytes(file), "[keep]\r\nk=1\r\n");
        return;
    }
    FAIL() << "no attempt stayed within one second";
}

TEST(AppendIniSection, AppendsAnEmptyLineTheHeaderAndTheLines) {
    test::TempDir dir;
    const std::string file = dir / "append.ini";
    struct Row {
        const char* name;
        bool exists;
        const char* before;
        bool noArray;
        std::vector<const char*> lines;
        const char* after;
    };
    // A CR LF goes before the header in each row: after x=1 it merely ends that line, after a
    // finished line it makes an empty one, and a new file begins with it. A null array acts like
    // an empty one, and spaces around a line's text stay.
    const Row rows[] = {
        {"new file", false, "", false, {"a=1", " b = 2 "}, "\r\n[sec]\r\na=1\r\n b = 2 \r\n"},
        {"after a last line without its end",
         true,
         "x=1",
         false,
         {"a=1"},
         "x=1\r\n[sec]\r\na=1\r\n"},
        {"after a line end", true, "x=1\r\n", false, {"a=1"}, "x=1\r\n\r\n[sec]\r\na=1\r\n"},
        {"no lines", true, "x=1\r\n", false, {}, "x=1\r\n\r\n[sec]\r\n"},
        {"no array", false, "", true, {}, "\r\n[sec]\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file of the row before has to go, or a row for a new file would append to it.
        DeleteFileA(file.c_str());
        if (row.exists) {
            test::WriteFileBytes(file, row.before);
        }
        CStringArray lines;
        for (const char* line : row.lines) {
            lines.Add(line);
        }
        EXPECT_EQ(AppendIniSection(file.c_str(), "sec", row.noArray ? nullptr : &lines), 1);
        EXPECT_EQ(Visible(test::ReadFileBytes(file)), Visible(row.after));
    }
    CStringArray lines = Array({"a=1"});
    EXPECT_EQ(AppendIniSection(dir.Path().c_str(), "sec", &lines), 0); // a directory
}

} // namespace
