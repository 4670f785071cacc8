#include "setup/ini/ini_reader.h"

#include "tests/harness/test_support.h"
#include "tests/harness/message_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IniLineClassifiers, SplitALineIntoSectionKeyAndValue) {
    struct Case {
        const char* line;
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"[Setup]", "Setup", "", ""},
        {"[ Setup ] ; main", "Setup", "", ""},
        {"; [Old]", "", "", ""},
        {"[Setup", "Setup", "", ""},
        {"[]", "", "", ""},
        {"Path = C:\\App ; note", "", "Path", "C:\\App ; note"},
        {"a=b=c", "", "a", "b=c"},
        {"Dir=C:\\[x]\\y", "x", "Dir", "C:\\[x]\\y"},
        {"; Path=old", "", "; Path", "old"},
        {"=value", "", "", "value"},
        {"", "", "", ""},
        {"[ \t ]", "", "", ""},
        {"text ] [A] [B]", "A", "", ""},
        {"[A;B]", "A", "", ""},
        {"\t k \t=\t v \r", "", "k", "v"},
        {"k=", "", "k", ""},
        {"my key = my value", "", "my key", "my value"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(IniLineSection(c.line), c.section) << "line [" << c.line << "]";
        EXPECT_EQ(IsIniSectionLine(c.line), *c.section ? 1 : 0) << "line [" << c.line << "]";
        EXPECT_STREQ(IniLineKey(c.line), c.key) << "line [" << c.line << "]";
        EXPECT_EQ(IsIniKeyLine(c.line), *c.key ? 1 : 0) << "line [" << c.line << "]";
        EXPECT_STREQ(IniLineValue(c.line), c.value) << "line [" << c.line << "]";
    }
}

// Lines of a fixture, joined with the given line end, with or without one at the end.
std::string FileText(const std::vector<std::string>& lines, const std::string& end, bool finalEnd) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalEnd) {
            text += end;
        }
    }
    return text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "[" + line.substr(0, 40) + (line.size() > 40 ? "..." : "") + "] ";
    }
    return text;
}

TEST(ReadIniValue, FindsTheKeyByTheRulesWhateverTheLineEnds) {
    struct Case {
        std::vector<std::string> lines;
        const char* section;
        const char* key;
        std::string expected;
    };
    const std::string v1020(1020, 'v');
    const std::string w476(476, 'w');
    const std::string longLine = "k=" + v1020 + "j=" + w476; // 1500 characters
    const std::vector<Case> cases = {
        {{"[B]", "InstallType=one", "[A]", "InstallType=two"}, "", "InstallType", "one"},
        {{"[B]", "InstallType=one", "[A]", "InstallType=two"}, "A", "InstallType", "two"},
        {{"[SETUP]", "PATH = x"}, "setup", "path", "x"},
        {{"[SETUP]", "PATH = x"}, " Setup\t", "\tPath ", "x"},
        {{"[A]", "x=1", "[B]", "k=2"}, "A", "k", ""},
        {{"[A]", "x=1", "[B]", "k=2"}, "", "k", "2"},
        {{"[A]", "x=1", "[B]", "k=2"}, "B", "k", "2"},
        // Only the first section of a name is searched.
        {{"[A]", "x=1", "[B]", "y=2", "[A]", "k=3"}, "A", "k", ""},
        {{"[A]", "k=1", "[B]", "y=2", "[A]", "k=3"}, "A", "k", "1"},
        // A key line that is also a header ends the section before it is matched.
        {{"[A]", "Dir=C:\\[tmp]", "k=1"}, "A", "k", ""},
        {{"[A]", "Dir=C:\\[tmp]", "k=1"}, "A", "Dir", ""},
        {{"[A]", "Dir=C:\\[tmp]", "k=1"}, "", "Dir", "C:\\[tmp]"},
        {{"[A]", "Dir=C:\\[tmp]", "k=1"}, "tmp", "k", "1"},
        {{"[A]", "k = v ; remark"}, "A", "k", "v ; remark"},
        {{"[ A ] ; comment", "k=1"}, "A", "k", "1"},
        {{"; [A]", "k=1"}, "A", "k", ""},
        // The first matching key line of the section wins.
        {{"[A]", "k=first", "k=second"}, "A", "k", "first"},
        // The wanted header is not itself a key line of the section.
        {{"[A] k=head", "k=body"}, "A", "k", "body"},
        // Lines before the first header are found only with an empty section.
        {{"k=top", "[A]", "x=1"}, "", "k", "top"},
        {{"k=top", "[A]", "x=1"}, "A", "k", ""},
        // Blank lines, comments, free text and bare brackets do not end a section.
        {{"[A]", "", "; note", "free text", "[]", "[ ]", "k=1"}, "A", "k", "1"},
        {{"[A]", "k="}, "A", "k", ""},
        {{"[A]", "k=   "}, "A", "k", ""},
        {{"[A]", "; k=old", "k=new"}, "A", "; k", "old"},
        {{"[A]", "x=1"}, "Missing", "x", ""},
        {{"[A]", "x=1"}, "A", "missing", ""},
        {{"[A]"}, "A", "x", ""},
        // Names keep their inner white space.
        {{"[My Section]", "my key=1"}, "my  section", "my key", ""},
        {{"[My Section]", "my key=1"}, "my section", "my  key", ""},
        {{"[My Section]", "my key=1"}, "my section", "MY KEY", "1"},
        // A line of 1500 characters is two lines: 1022 characters, then the rest.
        {{"[A]", longLine, "z=1"}, "A", "k", v1020},
        {{"[A]", longLine, "z=1"}, "A", "j", w476},
        {{"[A]", longLine, "z=1"}, "A", "z", "1"},
    };
    struct Ending {
        const char* name;
        const char* end;
        bool finalEnd;
    };
    const Ending endings[] = {
        {"CR LF, final line end", "\r\n", true},
        {"CR LF, no final line end", "\r\n", false},
        {"LF, final line end", "\n", true},
        {"LF, no final line end", "\n", false},
    };
    test::TempDir dir;
    const std::string path = dir / "setup.ini";
    for (const Case& c : cases) {
        for (const Ending& e : endings) {
            test::WriteFileBytes(path, FileText(c.lines, e.end, e.finalEnd));
            EXPECT_EQ(ReadIniValue(path.c_str(), c.section, c.key).Str(), c.expected)
                << "file " << Joined(c.lines) << "(" << e.name << "), section [" << c.section
                << "], key [" << c.key << "]";
        }
    }
}

TEST(ReadIniValue, AMissingFileGivesEmptyAndIsNotCreated) {
    test::TempDir dir;
    const std::string path = dir / "missing.ini";
    MessageCounter counter(5);
    EXPECT_STREQ(ReadIniValue(path.c_str(), "A", "k"), "");
    EXPECT_STREQ(ReadIniValue(path.c_str(), "", "k"), "");
    EXPECT_FALSE(test::PathExists(path));
    EXPECT_EQ(counter.Dispatched(), 0);
}

TEST(ReadIniValue, ABlankKeyNeverReadsTheFile) {
    test::TempDir dir;
    const std::string path = dir / "blank.ini";
    test::WriteFileBytes(path, "=x\r\n[A]\r\n=y\r\n");
    for (const char* key : {"", "  ", "\t\r\n"}) {
        for (const char* section : {"", "A"}) {
            MessageCounter counter(5); // any line read would take one
            EXPECT_STREQ(ReadIniValue(path.c_str(), section, key), "")
                << "section [" << section << "] key [" << key << "]";
            EXPECT_EQ(counter.Dispatched(), 0) << "section [" << section << "] key [" << key << "]";
        }
    }
}

// One pump step per line read: the lookup stops at its match, reads to the end of the
// file (and the read that meets it) otherwise, and reads nothing more once the header
// search has met the end.
TEST(ReadIniValue, PumpsOnceForEveryLineItReads) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        int reads;
    };
    const Case cases[] = {
        {"a=1\nb=2\nc=3\n", "", "b", 2},
        {"a=1\nb=2\nc=3\n", "", "x", 4},
        {"a=1\nb=2\nc=3", "", "x", 3},
        {"[A]\nk=1\n[B]\nk=2\n", "B", "k", 4},
        {"[A]\nk=1\n[B]\nk=2\n", "A", "x", 3},
        {"[A]\nk=1\n[B]\nk=2\n", "C", "k", 5},
        {"", "", "k", 1},
    };
    test::TempDir dir;
    const std::string path = dir / "count.ini";
    for (const Case& c : cases) {
        test::WriteFileBytes(path, c.text);
        MessageCounter counter(20);
        ReadIniValue(path.c_str(), c.section, c.key);
        EXPECT_EQ(counter.Dispatched(), c.reads)
            << "file [" << c.text << "] section [" << c.section << "] key [" << c.key << "]";
    }
}

TEST(ReadIniValue, ReadsOddBytesByTheRules) {
    struct Case {
        std::string bytes;
        const char* section;
        std::string key;
        std::string expected;
    };
    const std::string x100k(100000, 'x');
    const std::vector<Case> cases = {
        {"", "", "k", ""},
        {"", "A", "k", ""},
        // NUL bytes are ordinary bytes of a line.
        {std::string("[A]\nk=1\0tail\nj=2\n", 17), "A", "k", std::string("1\0tail", 6)},
        {std::string("[A]\nk=1\0tail\nj=2\n", 17), "A", "j", "2"},
        {std::string("[A\0]\nk=1\n", 9), "A", "k", ""},
        {std::string("[A]\0junk\nk=1\n", 13), "A", "k", "1"},
        // Bytes above 127 are compared as they are.
        {"[\xC4\xE9]\r\n\xFF\xFE=\x80\xA0\r\n", "\xC4\xE9", "\xFF\xFE", "\x80\xA0"},
        // A line of 100,000 characters is read in pieces and does not end the section.
        {"[A]\nk=" + x100k + "\nj=2\n", "A", "j", "2"},
        {"[A]\nk=" + x100k + "\nj=2\n", "A", "k", std::string(1020, 'x')},
        {"[A]\n" + x100k + "[B]\nj=2\n", "A", "j", ""},
        {"[A]\n" + x100k + "[B]\nj=2\n", "B", "j", "2"},
        // Ctrl-Z ends a text-mode file.
        {"[A]\nk=1\x1Aj=2\n", "A", "k", "1"},
        {"[A]\nx=1\n\x1Aj=2\n", "A", "j", ""},
    };
    test::TempDir dir;
    const std::string path = dir / "odd.ini";
    for (const Case& c : cases) {
        test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ReadIniValue(path.c_str(), c.section,
                               CString(c.key.data(), static_cast<int>(c.key.size())))
                      .Str(),
                  c.expected)
            << "file of " << c.bytes.size() << " bytes [" << c.bytes.substr(0, 30) << "] section ["
            << c.section << "] key [" << c.key << "]";
    }
}

// In code page 932 the trail byte of a double-byte character may be 0x5B "[" or 0x5D
// "]": such a byte is part of its character, opens no header and closes no name.
TEST(IniLineClassifiers, DoubleByteTrailBytesAreNoBrackets) {
    if (GetACP() != 932) {
        GTEST_SKIP() << "needs the double-byte code page 932 (LC_ALL=ja_JP.UTF-8)";
    }
    const char* const dash = "\x81\x5B";  // a character whose trail byte is "["
    const char* const close = "\x81\x5D"; // one whose trail byte is "]"
    EXPECT_STREQ(IniLineSection(CString(dash) + "=1"), "");
    EXPECT_STREQ(IniLineKey(CString(dash) + "=1"), dash);
    EXPECT_STREQ(IniLineSection(CString("[") + close + "]"), close);
    test::TempDir dir;
    const std::string path = dir / "dbcs.ini";
    test::WriteFileBytes(path,
                         std::string("[A]\n") + dash + "=1\n" + "k=2\n[" + close + "]\nk=3\n");
    EXPECT_STREQ(ReadIniValue(path.c_str(), "A", "k"), "2") << "the line of the dash ended [A]";
    EXPECT_STREQ(ReadIniValue(path.c_str(), "A", dash), "1");
    EXPECT_STREQ(ReadIniValue(path.c_str(), close, "k"), "3");
}

} // namespace
