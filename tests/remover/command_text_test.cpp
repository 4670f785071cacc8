// The three values cut from the command text and the backup path, as pure text (the
// command text itself: tests/text/command_line_tail_test.cpp).
#include "remover/command_text.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    std::string text;
    std::string directory;
    std::string pattern;
    bool makeBackups;
};

void ExpectParsed(const ParseCase& c, UINT codePage) {
    const skelby::RemovalRequest request = skelby::ParseCommandText(c.text, codePage);
    EXPECT_EQ(request.directory, c.directory) << "text: " << test::Escaped(c.text);
    EXPECT_EQ(request.pattern, c.pattern) << "text: " << test::Escaped(c.text);
    EXPECT_EQ(request.makeBackups, c.makeBackups) << "text: " << test::Escaped(c.text);
}

TEST(ParseCommandText, CutsDirectoryPatternAndFlag) {
    const ParseCase cases[] = {
        {"C:\\WINDOWS\\SYSTEM\\*.tmp", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM\\*.tmp", false},
        {"C:\\WINDOWS\\SYSTEM\\old*.dll|TRUE", "C:\\WINDOWS\\SYSTEM",
         "C:\\WINDOWS\\SYSTEM\\old*.dll", true},
        {"C:\\WINDOWS\\SYSTEM\\old*.dll|true", "C:\\WINDOWS\\SYSTEM",
         "C:\\WINDOWS\\SYSTEM\\old*.dll", false},
        {"C:\\APP\\*.tmp|FALSE", "C:\\APP", "C:\\APP\\*.tmp", false},
        {"C:\\APP\\a.tmp|TRUE|x", "C:\\APP", "C:\\APP\\a.tmp|TRUE", false},
        {"C:\\APP\\*.tmp|TRUE ", "C:\\APP", "C:\\APP\\*.tmp", false},
        {"C:\\APP\\*.tmp| TRUE", "C:\\APP", "C:\\APP\\*.tmp", false},
        {"C:\\APP\\*.tmp|", "C:\\APP", "C:\\APP\\*.tmp", false},
        {"C:\\APP\\*.tmp  ", "C:\\APP", "C:\\APP\\*.tmp  ", false},
        // The directory is cut from the pattern only: the text after the bar never moves
        // the found names elsewhere.
        {"C:\\APP\\*.tmp|x\\y", "C:\\APP", "C:\\APP\\*.tmp", false},
        {"D:\\A\\*.tmp|\\..\\..\\B\\z", "D:\\A", "D:\\A\\*.tmp", false},
        {"D:\\A\\*.tmp|\\..\\B\\z|TRUE", "D:\\A\\*.tmp|\\..\\B", "D:\\A\\*.tmp|\\..\\B\\z", false},
        // A slash separates like a backslash.
        {"D:\\A/sub/*.tmp", "D:\\A/sub", "D:\\A/sub/*.tmp", false},
        {"D:\\A\\sub/*.tmp|TRUE", "D:\\A\\sub", "D:\\A\\sub/*.tmp", true},
        {"D:/A\\*.tmp", "D:/A", "D:/A\\*.tmp", false},
        {"*.tmp", "*.tmp", "*.tmp", false},
        {"*.tmp|TRUE", "*.tmp", "*.tmp", true},
        {"|TRUE", "", "", true},
        {"", "", "", false},
        {"C:\\*.*", "C:", "C:\\*.*", false},
    };
    for (const ParseCase& c : cases) {
        ExpectParsed(c, CP_ACP);
    }
}

TEST(ParseCommandText, HasNoLengthLimit) {
    const std::string directory = "C:\\" + std::string(700, 'd');
    ExpectParsed({directory + "\\*.tmp|TRUE", directory, directory + "\\*.tmp", true}, CP_ACP);
    const std::string tail(900, 'x');
    ExpectParsed({"C:\\APP\\*.tmp|" + tail, "C:\\APP", "C:\\APP\\*.tmp", false}, CP_ACP);
}

// In code page 932 the second byte of a double-byte character can be 0x5C (the
// backslash) or 0x7C (the "|"): "\x83\x5C" and "\x83\x7C" are single characters.
TEST(ParseCommandText, NeverSplitsADoubleByteCharacter) {
    const ParseCase cases[] = {
        {"C:\\APP\\\x83\x5C*.tmp", "C:\\APP", "C:\\APP\\\x83\x5C*.tmp", false},
        {"C:\\APP\\\x83\x7C*.tmp", "C:\\APP", "C:\\APP\\\x83\x7C*.tmp", false},
        {"C:\\APP\\\x83\x7C*.tmp|TRUE", "C:\\APP", "C:\\APP\\\x83\x7C*.tmp", true},
        {"C:\\\x83\x5C\\*.tmp|TRUE", "C:\\\x83\x5C", "C:\\\x83\x5C\\*.tmp", true},
        // A lead byte at the very end has no second byte to take along.
        {"C:\\APP\\*.tmp|\x83", "C:\\APP", "C:\\APP\\*.tmp", false},
    };
    for (const ParseCase& c : cases) {
        ExpectParsed(c, 932);
    }
    // In a single-byte code page the same bytes are two characters.
    const ParseCase singleByte[] = {
        {"C:\\APP\\\x83\x7C*.tmp", "C:\\APP", "C:\\APP\\\x83", false},
        {"C:\\APP\\\x83\x7C*.tmp|TRUE", "C:\\APP", "C:\\APP\\\x83\x7C*.tmp", false},
        {"C:\\APP\\\x83\x5C*.tmp", "C:\\APP\\\x83", "C:\\APP\\\x83\x5C*.tmp", false},
    };
    for (const ParseCase& c : singleByte) {
        ExpectParsed(c, 1252);
    }
}

TEST(BackupPathOf, ReplacesTheLastExtensionOfTheWholePath) {
    const struct {
        const char* fullPath;
        const char* backupPath;
    } cases[] = {
        {"C:\\APP\\a.tmp", "C:\\APP\\a.bak"},
        {"C:\\APP\\data.tar.gz", "C:\\APP\\data.tar.bak"},
        {"C:\\APP\\README", "C:\\APP\\README.bak"},
        {"C:\\MY.DIR\\README", "C:\\MY.bak"},
        {"C:\\APP\\a.bak", "C:\\APP\\a.bak"},
        {"C:\\APP\\.profile", "C:\\APP\\.bak"},
        {"C:\\APP\\name.", "C:\\APP\\name.bak"},
        {"C:\\APP\\.", "C:\\APP\\.bak"},
        {"C:\\APP\\..", "C:\\APP\\..bak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skelby::BackupPathOf(c.fullPath), c.backupPath) << "full path: " << c.fullPath;
    }
    const std::string longName(600, 'n');
    EXPECT_EQ(skelby::BackupPathOf("C:\\APP\\" + longName + ".x"), "C:\\APP\\" + longName + ".bak");
}

} // namespace
