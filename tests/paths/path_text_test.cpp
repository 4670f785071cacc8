#include "setup/paths/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

// A colon gets a backslash when a single letter stands before it in its component: a:b:c becomes
// a:\b:\c, while the colon in C:\dir:x follows three letters and stays bare. Slashes are not
// separators here, so a/b//c/ comes back unchanged.
TEST(NormalizePath, CollapsesSeparatorsKeepsRootsAndNetworkPrefix) {
    const TextCase cases[] = {
        {"C:\\Windows\\\\System\\", "C:\\Windows\\System"},
        {"C:\\", "C:\\"},
        {"C:", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:\\\\\\", "C:\\"},
        {"C:\\dir\\", "C:\\dir"},
        {"C:dir", "C:\\dir"},
        {"C:\\dir:x", "C:\\dir:x"},
        {"a:b:c", "a:\\b:\\c"},
        {"\\\\server\\\\share\\dir\\", "\\\\server\\share\\dir"},
        {"\\\\\\server\\share", "\\\\server\\share"},
        {"dir\\\\sub\\", "dir\\sub"},
        {".\\a\\..\\b\\", ".\\a\\..\\b"},
        {"\\", ""},
        {"\\\\", "\\"},
        {"", ""},
        // Blank counts as network: the backslash put in front stays; the path is not
        // trimmed.
        {"  ", "\\  "},
        // The network test trims, the path keeps its blanks.
        {" \\\\server\\share", "\\ \\server\\share"},
        {"a/b//c/", "a/b//c/"},
    };
    for (const TextCase& c : cases) {
        CString path = c.input;
        // The text is rewritten in place, so each row works on its own CString copy of the
        // literal.
        NormalizePath(path);
        EXPECT_STREQ(path, c.expected) << "input [" << c.input << "]";
    }
}

// Both parts lose their outer blanks before joining, but ".." is not resolved: dir and ..\x give
// dir\..\x. An empty directory adds no separator, which lets a full path given as the name come
// through whole.
TEST(JoinPath, TrimsJoinsAndNormalises) {
    struct Case {
        const char* directory;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Windows\\", "System", "C:\\Windows\\System"},
        {"C:", "x.dll", "C:\\x.dll"},
        {"", "C:\\x", "C:\\x"},
        {"", "  name.txt ", "name.txt"},
        {"\\\\server\\share", "f", "\\\\server\\share\\f"},
        {"C:\\dir", "", "C:\\dir"},
        {"dir", "..\\x", "dir\\..\\x"},
        {" C:\\dir ", " f ", "C:\\dir\\f"},
        // Only blanks is not empty: the separator is added and starts the result.
        {"   ", "x", "\\x"},
        {"C:\\dir\\", "\\sub\\", "C:\\dir\\sub"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(JoinPath(c.directory, c.name), c.expected)
            << "directory [" << c.directory << "] name [" << c.name << "]";
    }
}

// The separator belongs to neither part, so C:\file.txt gives C: without the root's backslash.
// Text without a backslash is all file name; text ending in one has an empty file name.
TEST(DirectoryAndFileNamePart, SplitAtTheLastBackslash) {
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
    };
    const Case cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
        {"C:\\file.txt", "C:", "file.txt"},
        {"C:\\dir\\", "C:\\dir", ""},
        {"\\\\server\\share", "\\\\server", "share"},
        {"file.txt", "", "file.txt"},
        {"", "", ""},
        {"\\", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetDirectoryPart(c.path), c.directory) << "path [" << c.path << "]";
        EXPECT_STREQ(GetFileNamePart(c.path), c.file) << "path [" << c.path << "]";
    }
}

TEST(DriveAndRootPart, TakeOneLetterBeforeTheColonOrTheNetworkRoot) {
    struct Case {
        const char* path;
        const char* drive;
        const char* rootWithColon;
        const char* rootWithoutColon;
    };
    const Case cases[] = {
        {"C:\\dir\\f", "C:", "C:", "C"},
        {"  d:\\x  ", "d:", "d:", "d"},
        {"1:\\x", "", "", ""},
        {"ab:\\x", "", "", ""},
        {":\\x", "", "", ""},
        {"C:", "C:", "C:", "C"},
        {"\\\\server\\share\\dir", "", "\\\\server\\share", "\\\\server\\share"},
        {" \\\\ server \\ share ", "", "\\\\server\\share", "\\\\server\\share"},
        {"\\\\server", "", "\\\\server\\", "\\\\server\\"},
        {"dir\\file", "", "\\\\\\", "\\\\\\"},
        {"", "", "\\\\\\", "\\\\\\"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetDrivePart(c.path), c.drive) << "path [" << c.path << "]";
        EXPECT_STREQ(GetRootPart(c.path, 1), c.rootWithColon) << "path [" << c.path << "]";
        // With 0 as the second argument a drive root loses its colon; a network root is the same
        // either way.
        EXPECT_STREQ(GetRootPart(c.path, 0), c.rootWithoutColon) << "path [" << c.path << "]";
    }
}

// The root counts only together with the backslash after it, so C: and \\server\share, which have
// none there, come back whole.
TEST(GetPathBelowRoot, RemovesEveryOccurrenceOfTheRootPrefix) {
    const TextCase cases[] = {
        {"C:\\dir\\f", "dir\\f"},
        {"C:\\", ""},
        {"C:", "C:"},
        {"C:dir", "C:dir"},
        {" C:\\dir ", "dir"},
        {"\\\\server\\share\\dir\\f", "dir\\f"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"dir\\f", "dir\\f"},
        // Every occurrence goes, and the match is exact.
        {"C:\\a\\C:\\b", "a\\b"},
        {"C:\\a\\c:\\b", "a\\c:\\b"},
    };
    for (const TextCase& c : cases) {
        EXPECT_STREQ(GetPathBelowRoot(c.input), c.expected) << "path [" << c.input << "]";
    }
}

TEST(AbbreviatePath, CutsTheHeadBeforeItsLastBackslash) {
    struct Case {
        const char* path;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Common\\Tools\\app.exe", 20, "C:\\Program Files\\...\\app.exe"},
        {"C:\\a.txt", 8, "C:\\...\\a.txt"}, // exactly the width
        {"C:\\a.txt", 9, "C:\\a.txt"},      // one shorter than the width
        {"readme.txt", 5, "\\...\\readme.txt"},
        {"C:\\dir\\", 7, "C:\\dir\\...\\"},
        {"C:\\a.txt", 0, "\\...\\a.txt"},
        {"C:\\a.txt", -3, "\\...\\a.txt"},
        {"", 0, "\\...\\"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(AbbreviatePath(c.path, c.width), c.expected)
            << "path [" << c.path << "] width " << c.width;
    }
}

// The rows follow one rule: a component of up to 8 characters passes whatever its periods, one of
// 9 to 12 needs a period with at most 3 characters after the first one, and a longer one fails. So
// a.b.c.d passes with 7 characters although 5 follow its first period, and abcde.f.gh fails with
// 10 characters and 4 after it.
TEST(Is8Dot3Path, ChecksTheLengthsOfEveryComponentAfterTheFirst) {
    struct Case {
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\SYSTEM\\OLE32.DLL", 1},
        {"C:\\Program Files\\x", 0},
        {"C:\\LONGNAME1\\x", 0},
        {"C:\\abcdefg.html", 0},
        {"C:\\abcdefghi.tx", 1},
        {"C:\\abcdefghi.txt", 0}, // 13 characters
        {"C:\\a.b.c.d", 1},
        {"C:\\abcd.efghijk", 0},
        {"C:\\abcde.f.gh", 0}, // 4 after the first period
        {"C:\\abcdef.g.h", 1}, // 3 after the first period
        {"C:\\12345678", 1},
        {"C:\\123456789", 0},
        {"C:\\x\\LONGNAME1", 0}, // the last component is checked too
        {"LONGLONGLONGNAME", 1}, // no backslash: nothing is checked
        {"LONGLONGLONGNAME\\x", 1},
        {"C:\\\\\\a", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Is8Dot3Path(c.path), c.expected) << "path [" << c.path << "]";
    }
}

// Stricter than Is8Dot3Path: base and extension are measured separately, and the characters count
// too. A base of 9 with a short extension passes there and fails here.
TEST(IsDosPath, AsksForDosNamesAfterTheFirstComponent) {
    struct Case {
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\SYSTEM\\OLE32.DLL", 1},
        {"C:\\MY DIR\\A.DLL", 0},      // a blank
        {"C:\\LIB\\A.B.DLL", 0},       // two periods
        {"C:\\LIB\\ABCDEFGHI.DL", 0},  // a base of 9, though 12 characters
        {"C:\\LIB\\ABCDEFGH.DLLX", 0}, // an extension of 4
        {"C:\\LIB\\ABCDEFGH.DLL", 1},
        {"C:\\.DLL", 0}, // no base
        {"C:\\ABC.", 1},
        {"C:\\A+B.DLL", 0},
        {"C:\\A[1].DLL", 0},
        {"C:\\A\tB", 0},
        {"C:\\X\\\\Y\\", 1},  // empty components pass
        {"MY DIR\\A.DLL", 1}, // the first component is not checked
        {"LONGLONGLONGNAME", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDosPath(c.path), c.expected) << "path [" << c.path << "]";
    }
}

// Text of any length goes through every operation without harm, and the results keep
// to the rules.
TEST(PathText, VeryLongPathsAreHandledWhole) {
    const std::string component(99, 'a');
    std::string longPath = "C:";
    while (longPath.size() < 100000) {
        longPath += "\\\\" + component;
    }
    CString path(longPath.c_str());
    CString normalized = path + "\\";
    NormalizePath(normalized);
    // Each piece is 101 characters, two backslashes and 99 letters, and loses one backslash. The
    // loop stops at 2 + 991 * 101 = 100093; the integer division gives 991, so 99102 remain. The
    // backslash appended above must vanish as well.
    EXPECT_EQ(normalized.GetLength(), path.GetLength() - path.GetLength() / 101);
    EXPECT_STREQ(JoinPath(path, "f"), normalized + "\\f");
    EXPECT_STREQ(GetFileNamePart(path), component.c_str());
    // The last 99 letters and one backslash go; the other backslash of the pair stays, since this
    // function does not normalise.
    EXPECT_EQ(GetDirectoryPart(path).GetLength(), path.GetLength() - 100);
    EXPECT_STREQ(GetDrivePart(path), "C:");
    EXPECT_EQ(GetPathBelowRoot(normalized).GetLength(), normalized.GetLength() - 3);
    EXPECT_STREQ(AbbreviatePath(path, 50000),
                 GetDirectoryPart(path.Left(50000)) + "\\...\\" + CString(component.c_str()));
    EXPECT_EQ(Is8Dot3Path(path), 0);
    // Nothing but separators ends as a single backslash, like the two-backslash row of the
    // NormalizePath table.
    CString separators('\\', 100000);
    NormalizePath(separators);
    EXPECT_STREQ(separators, "\\");
}

// Fully qualified: a drive's root or two backslashes and a name; the device and
// verbatim forms count, and IsDriveOrSharePath alone leaves them out.
TEST(PathText, FullyQualifiedByDriveOrShareAndTheDeviceForms) {
    struct Row {
        const char* path;
        int fullyQualified;
        int driveOrShare;
    };
    const Row rows[] = {
        {"C:\\x.dll", 1, 1},
        {"c:\\", 1, 1},
        {"z:\\a\\..\\b", 1, 1},
        {"\\\\srv\\share\\x.dll", 1, 1},
        {"\\\\srv", 1, 1},
        {"\\\\.srv\\share", 1, 1}, // a server name that starts with a period
        {"\\\\.\\COM1", 1, 0},
        {"\\\\?\\C:\\x", 1, 0},
        {"\\\\?\\UNC\\srv\\share", 1, 0},
        {"\\\\.", 1, 0},
        {"\\\\?", 1, 0},
        {"x.dll", 0, 0},
        {"sub\\x.dll", 0, 0},
        {".\\x.dll", 0, 0},
        {"C:x.dll", 0, 0},
        {"C:", 0, 0},
        {"\\x.dll", 0, 0},
        {"\\\\", 0, 0},
        {"\\\\\\x", 0, 0},
        {"1:\\x", 0, 0},
        {":\\x", 0, 0},
        {" C:\\x", 0, 0},
        {"C:/x", 0, 0},
        {"//srv/share", 0, 0},
        {"", 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsFullyQualifiedPath(row.path), row.fullyQualified) << "[" << row.path << "]";
        EXPECT_EQ(IsDriveOrSharePath(row.path), row.driveOrShare) << "[" << row.path << "]";
    }
}

// In code page 932 the trail byte of a double-byte character may be 0x5C, the
// backslash: such a byte is part of its character and never a separator.
TEST(PathText, DoubleByteTrailBytesAreNotSeparators) {
    // Under another code page 0x5C is a real separator and the expectations below would not hold.
    if (GetACP() != 932) {
        GTEST_SKIP() << "needs the double-byte code page 932 (LC_ALL=ja_JP.UTF-8)";
    }
    const char* const hyo = "\x95\x5C"; // a character whose trail byte is 0x5C
    const CString dir = CString("C:\\dir\\") + hyo;
    CString normalized = dir;
    NormalizePath(normalized);
    // A search by bytes would take the final 0x5C for a trailing separator and cut the character
    // in half.
    EXPECT_STREQ(normalized, dir);
    // Three 0x5C bytes stand in a row here: the trail byte and two separators. Only one separator
    // may go.
    CString doubled = CString("C:\\") + hyo + "\\\\x";
    NormalizePath(doubled);
    EXPECT_STREQ(doubled, CString("C:\\") + hyo + "\\x");
    EXPECT_STREQ(GetFileNamePart(dir), hyo);
    EXPECT_STREQ(GetDirectoryPart(dir), "C:\\dir");
    EXPECT_STREQ(JoinPath(dir, "f"), dir + "\\f");
    EXPECT_STREQ(GetDirectoryPart(hyo), "");
    EXPECT_STREQ(AbbreviatePath(dir + "\\file.txt", 9), "C:\\dir\\...\\file.txt");
    // A name of one double-byte character and an extension is 8.3 and a DOS name.
    EXPECT_EQ(Is8Dot3Path(CString("C:\\") + hyo + ".DLL\\" + hyo), 1);
    EXPECT_EQ(IsDosPath(CString("C:\\") + hyo + ".DLL\\" + hyo), 1);
}

} // namespace
