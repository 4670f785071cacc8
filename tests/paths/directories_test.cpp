/*
 * Checks the directory, existence, file identity and path form functions against the real file
 * system: each test builds files and directories, calls a function, then looks at the disk to see
 * what was left. The tests share one fixture, whose object googletest makes anew for each test,
 * and build their paths from its scratch directory. The current directory is state of the whole
 * process: relative paths resolve from it and IsDirectoryWritable moves it, so tests that depend
 * on it set it first and the fixture restores it. Two tests also write to the root of drive C:,
 * since a drive's root cannot be imitated in a scratch directory.
 */
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsDirectory(const std::string& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the
    // comparison a missing path would count as a directory.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Case is ignored because the same directory may come back from the system in another case than
// the test wrote it.
bool SamePath(const CString& a, const std::string& b) {
    return lstrcmpiA(a, b.c_str()) == 0;
}

// A scratch directory that holds a file of its own, so that the climbs of the removals
// stop inside it and never reach the shared temporary directory. The current directory
// is put back afterwards.
class DirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be read before the test body runs, as the body may move the current directory.
        m_savedCurrent = GetCurrentDir();
        test::WriteFileBytes(m_dir / "keep.txt", "keep");
    }
    // Runs before the members are destroyed, so the scratch directory is no longer the current one
    // when m_dir goes; Windows does not remove a directory that is some process's current one.
    void TearDown() override { SetCurrentDirectoryA(m_savedCurrent); }
    // Lets a test write *this / "a\\b" for a path inside the scratch directory.
    std::string operator/(const std::string& name) const { return m_dir / name; }
    const std::string& Root() const { return m_dir.Path(); }

    test::TempDir m_dir;
    CString m_savedCurrent;
};

TEST_F(DirectoriesTest, CreateDirectoryPathCreatesTheChainAndReportsTheLastStep) {
    const std::string leaf = *this / "a\\b\\c";
    // The result speaks for the leaf alone: 1 when this call created it, 0 when it did not, which
    // covers a leaf that was already there as well as a failure.
    EXPECT_EQ(CreateDirectoryPath(leaf.c_str()), 1);
    EXPECT_TRUE(IsDirectory(*this / "a"));
    EXPECT_TRUE(IsDirectory(*this / "a\\b"));
    EXPECT_TRUE(IsDirectory(leaf));
    EXPECT_EQ(CreateDirectoryPath(leaf.c_str()), 0) << "the leaf exists now";

    EXPECT_EQ(CreateDirectoryPath((*this / "a\\b\\d").c_str()), 1) << "only the leaf is new";
    // The parent step creates a directory written with a trailing backslash, so the
    // last call finds it existing.
    EXPECT_EQ(CreateDirectoryPath((*this / "t\\u\\").c_str()), 0);
    EXPECT_TRUE(IsDirectory(*this / "t\\u"));
    // A file in the way of a parent.
    test::WriteFileBytes(*this / "file", "x");
    EXPECT_EQ(CreateDirectoryPath((*this / "file\\sub").c_str()), 0);
    EXPECT_FALSE(test::PathExists(*this / "file\\sub"));
    // An empty path has nothing to create and gives 0.
    EXPECT_EQ(CreateDirectoryPath(""), 0);
}

TEST_F(DirectoriesTest, RemoveDirectoryPathClimbsThroughEmptyAncestors) {
    const std::string leaf = *this / "a\\b\\c";
    ASSERT_EQ(CreateDirectoryPath(leaf.c_str()), 1);
    // The climb removes c, then b, then a, each empty by the time it is reached; the scratch
    // directory above them is held by keep.txt.
    EXPECT_EQ(RemoveDirectoryPath(leaf.c_str()), 1);
    EXPECT_FALSE(test::PathExists(*this / "a"));
    EXPECT_TRUE(test::PathExists(*this / "keep.txt")) << "the climb goes on to non-empty ones";

    // An ancestor that holds a file stops the removals there.
    ASSERT_EQ(CreateDirectoryPath(leaf.c_str()), 1);
    test::WriteFileBytes(*this / "a\\other.txt", "other");
    // Still 1, because c itself went; b follows, and a stays for the sake of other.txt.
    EXPECT_EQ(RemoveDirectoryPath(leaf.c_str()), 1);
    EXPECT_FALSE(test::PathExists(*this / "a\\b"));
    EXPECT_TRUE(test::PathExists(*this / "a\\other.txt"));

    // The result is the leaf's: a leaf that holds a file is not removed, nor is anything
    // above it.
    ASSERT_EQ(CreateDirectoryPath(leaf.c_str()), 1);
    // With other.txt gone, inner.txt in the leaf is the only thing that keeps the chain alive, so
    // the next call tests the leaf's own failure.
    DeleteFileA((*this / "a\\other.txt").c_str());
    test::WriteFileBytes(leaf + "\\inner.txt", "inner");
    EXPECT_EQ(RemoveDirectoryPath(leaf.c_str()), 0);
    EXPECT_TRUE(test::PathExists(leaf + "\\inner.txt"));
    // Leaves a\b\c empty again, so that the climb from a leaf that does not exist can take all
    // three.
    DeleteFileA((leaf + "\\inner.txt").c_str());

    // A failed removal of the leaf does not stop the climb.
    EXPECT_EQ(RemoveDirectoryPath((leaf + "\\missing").c_str()), 0);
    EXPECT_FALSE(test::PathExists(*this / "a"));
}

TEST_F(DirectoriesTest, RemoveDirectoryPathStopsAtAncestorsOfThreeCharactersOrFewer) {
    // Relative paths from the scratch directory show the limit: "abc" has 3 characters,
    // "abcd" 4.
    ASSERT_TRUE(SetCurrentDirectoryA(Root().c_str()));
    struct Case {
        const char* leaf;
        const char* top;
        bool topRemoved;
    };
    // In the last case x goes, then "abc\defg" with its 8 characters, and the climb ends at "abc"
    // with its 3. The limit counts the characters of the whole ancestor path as written, not those
    // of its last component.
    const Case cases[] = {
        {"ab\\x", "ab", false},
        {"abc\\x", "abc", false},
        {"abcd\\x", "abcd", true},
        {"abc\\defg\\x", "abc", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CreateDirectoryPath(c.leaf), 1) << c.leaf;
        EXPECT_EQ(RemoveDirectoryPath(c.leaf), 1) << c.leaf;
        EXPECT_FALSE(test::PathExists(*this / c.leaf)) << c.leaf;
        EXPECT_EQ(!test::PathExists(*this / c.top), c.topRemoved) << c.leaf;
        // Clears a top that was left behind: spelt in full, the same directory is longer than
        // three characters, so the climb takes it. The leaf is already gone, so the result is of
        // no interest.
        RemoveDirectoryPath((*this / c.leaf).c_str());
    }
}

// The top directory's path is longer than three characters although it sits directly under the
// root, so it has to go too. The process id and tick count in its name keep runs from meeting in
// the shared root.
TEST_F(DirectoriesTest, RemoveDirectoryPathAttemptsTopLevelDirectories) {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\paths_top_%lx_%lx", GetCurrentProcessId(),
                  GetTickCount());
    const std::string top = name;
    ASSERT_EQ(CreateDirectoryPath((top + "\\x\\y").c_str()), 1);
    EXPECT_EQ(RemoveDirectoryPath((top + "\\x\\y").c_str()), 1);
    // Noted before the cleanup, which would otherwise hide a directory left behind; the check
    // comes last so that the root is tidied even when it fails.
    const bool left = test::PathExists(top);
    test::RemoveTree(top);
    EXPECT_FALSE(left) << top;
}

TEST_F(DirectoriesTest, IsDirectoryWritableProbesExistingDirectoriesAndStaysThere) {
    const std::string dir = *this / "existing";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    EXPECT_EQ(IsDirectoryWritable(dir.c_str()), 1);
    // The probe makes an entry named 1234 in the directory and must take it away again.
    EXPECT_FALSE(test::PathExists(dir + "\\1234"));
    EXPECT_TRUE(IsDirectory(dir)) << "an existing directory is kept";
    EXPECT_TRUE(SamePath(GetCurrentDir(), dir)) << GetCurrentDir();

    // An entry named 1234, directory or file, makes it not writable and is left alone.
    ASSERT_TRUE(CreateDirectoryA((dir + "\\1234").c_str(), nullptr));
    test::WriteFileBytes(dir + "\\1234\\inside.txt", "inside");
    EXPECT_EQ(IsDirectoryWritable(dir.c_str()), 0);
    EXPECT_EQ(test::ReadFileBytes(dir + "\\1234\\inside.txt"), "inside");
    // Frees the name, so that the second half can put a plain file in its place.
    test::RemoveTree(dir + "\\1234");
    test::WriteFileBytes(dir + "\\1234", "a file");
    // Moves away from dir, so that the last check shows that an answer of 0 also leaves dir as the
    // current directory.
    SetCurrentDirectoryA(Root().c_str());
    EXPECT_EQ(IsDirectoryWritable(dir.c_str()), 0);
    EXPECT_EQ(test::ReadFileBytes(dir + "\\1234"), "a file");
    EXPECT_TRUE(SamePath(GetCurrentDir(), dir)) << GetCurrentDir();
}

TEST_F(DirectoriesTest, IsDirectoryWritableOfAMissingDirectoryRemovesWhatItCreated) {
    const std::string dir = *this / "new\\deeper";
    ASSERT_TRUE(SetCurrentDirectoryA(Root().c_str()));
    // The missing chain is created for the probe and removed afterwards, the parent "new"
    // included; keep.txt ends the climb at the scratch directory.
    EXPECT_EQ(IsDirectoryWritable(dir.c_str()), 1);
    EXPECT_FALSE(test::PathExists(*this / "new"));
    EXPECT_TRUE(test::PathExists(*this / "keep.txt"));
    EXPECT_TRUE(SamePath(GetCurrentDir(), Root())) << "it could not be made current";

    // A directory that cannot be created is not writable.
    test::WriteFileBytes(*this / "file", "x");
    EXPECT_EQ(IsDirectoryWritable((*this / "file\\sub").c_str()), 0);
    EXPECT_EQ(test::ReadFileBytes(*this / "file"), "x");
}

TEST_F(DirectoriesTest, IsDirectoryWritableOfAnEmptyTextProbesTheCurrentDirectory) {
    const std::string dir = *this / "current";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    EXPECT_EQ(IsDirectoryWritable(""), 1);
    EXPECT_FALSE(test::PathExists(dir + "\\1234"));
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_TRUE(SamePath(GetCurrentDir(), dir)) << GetCurrentDir();
    // The probe was made here: an entry 1234 in the current directory answers 0.
    test::WriteFileBytes(dir + "\\1234", "mine");
    EXPECT_EQ(IsDirectoryWritable(""), 0);
    EXPECT_EQ(test::ReadFileBytes(dir + "\\1234"), "mine");
}

// Existence is the file's attributes: a file that another handle holds without sharing
// is there, though it cannot be opened.
TEST_F(DirectoriesTest, FileExistsForEveryFileButNotADirectory) {
    test::WriteFileBytes(*this / "file.txt", "x");
    test::WriteFileBytes(*this / "empty.txt", "");
    test::WriteFileBytes(*this / "locked.txt", "x");
    // Held until the end of the test, so that locked.txt is in use while the cases run.
    test::LockedFile locked(*this / "locked.txt");
    ASSERT_TRUE(locked.IsLocked());
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {"", 0},
        {Root(), 0},
        {*this / "missing.txt", 0},
        {*this / "missing\\file.txt", 0},
        {*this / "file.txt", 1},
        {*this / "empty.txt", 1},
        {*this / "locked.txt", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path.c_str()), c.expected) << "path [" << c.path << "]";
    }
    // An existence check that opened the path with a creating mode would leave the file behind.
    EXPECT_FALSE(test::PathExists(*this / "missing.txt")) << "never created";
}

TEST_F(DirectoriesTest, IsSameFileByIdentityHoweverSpelt) {
    const std::string file = *this / "A Long Name.ini";
    test::WriteFileBytes(file, "[a]\r\n");
    test::WriteFileBytes(*this / "other.ini", "[a]\r\n");
    CreateDirectoryA((*this / "sub").c_str(), nullptr);
    // Needs a volume that generates short names; the two assertions stop the test where the short
    // form is missing or equal to the long one, as that case would then prove nothing.
    const std::string shortName = GetShortPath(file.c_str()).Str();
    ASSERT_FALSE(shortName.empty()) << file;
    ASSERT_NE(shortName, file);
    // A hard link is a second name of the same file, so no comparison of path texts could find the
    // two equal.
    const std::string link = *this / "link.ini";
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), file.c_str(), nullptr)) << GetLastError();
    test::LockedFile locked(*this / "other.ini");
    ASSERT_TRUE(locked.IsLocked());
    // The "..\" spellings in the table resolve from here to the scratch directory.
    ASSERT_TRUE(SetCurrentDirectoryA((*this / "sub").c_str()));
    std::string upper = file;
    CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    struct Case {
        std::string first;
        std::string second;
        int expected;
    };
    // Equal text is not enough: a missing file compared with itself gives 0, as do two empty
    // paths, since there is no file to identify. The two .ini files have the same content, so
    // their 0 shows that content does not count.
    const Case cases[] = {
        {file, file, 1},
        {file, upper, 1},
        {file, *this / "sub\\..\\A Long Name.ini", 1},
        {file, "..\\A Long Name.ini", 1},
        {file, shortName, 1},
        {file, link, 1},
        {*this / "other.ini", "..\\OTHER.INI", 1}, // held without sharing
        {Root(), *this / "sub\\..", 1},
        {"NUL", "nul", 1},
        {file, *this / "other.ini", 0},
        {file, *this / "missing.ini", 0},
        {*this / "missing.ini", *this / "missing.ini", 0},
        {"NUL", file, 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSameFile(c.first.c_str(), c.second.c_str()), c.expected)
            << "[" << c.first << "] and [" << c.second << "]";
    }
}

TEST_F(DirectoriesTest, GetShortPathGivesTheShortFormOrEmpty) {
    EXPECT_STREQ(GetShortPath((*this / "missing.txt").c_str()), "");
    EXPECT_STREQ(GetShortPath(""), "");
    const std::string file = *this / "A Long File Name.text";
    test::WriteFileBytes(file, "long");
    const CString shortPath = GetShortPath(file.c_str());
    EXPECT_FALSE(shortPath.IsEmpty());
    // Only the last component is checked, so the form of the directories above it does not matter.
    EXPECT_EQ(Is8Dot3Path(GetFileNamePart(shortPath)), 1) << shortPath;
    // Reading through the short path shows that it names the same file and not merely a
    // well-formed one.
    EXPECT_EQ(test::ReadFileBytes(std::string(shortPath)), "long") << shortPath;
}

TEST_F(DirectoriesTest, GetLongPathAndGetFullPathAreTheSystemsForms) {
    const std::string file = *this / "A Long File Name.text";
    test::WriteFileBytes(file, "long");
    EXPECT_TRUE(SamePath(GetLongPath(GetShortPath(file.c_str())), file));
    EXPECT_STREQ(GetLongPath((*this / "missing.txt").c_str()), "");

    ASSERT_TRUE(SetCurrentDirectoryA(Root().c_str()));
    // None of these files exists, nor does "sub": the full path is worked out from the text and
    // the current directory. Windows drops the trailing period of "a.ini.".
    const struct {
        const char* path;
        std::string full;
    } rows[] = {
        {"a.ini", *this / "a.ini"},
        {"sub\\..\\A.INI", *this / "A.INI"},
        {"a.ini.", *this / "a.ini"},
        {".", Root()},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(SamePath(GetFullPath(row.path), row.full)) << row.path;
    }
    EXPECT_STREQ(GetFullPath(""), "");
}

TEST_F(DirectoriesTest, SpecialDirectoriesAreAsTheSystemWritesThem) {
    const CString windows = GetWindowsDir();
    EXPECT_TRUE(IsDirectory(std::string(windows))) << windows;
    // The forms differ: the Windows directory comes without a trailing backslash, the temporary
    // directory with one.
    EXPECT_NE(windows.Right(1), "\\") << windows;

    const CString temp = GetTempDir();
    EXPECT_EQ(temp.Right(1), "\\") << temp;
    EXPECT_TRUE(IsDirectory(std::string(temp))) << temp;

    ASSERT_TRUE(SetCurrentDirectoryA(Root().c_str()));
    EXPECT_TRUE(SamePath(GetCurrentDir(), Root())) << GetCurrentDir();

    const CString module = GetModulePath();
    // Ties the test to the name of its executable, which must be built as paths_dir_test.exe.
    EXPECT_TRUE(SamePath(GetFileNamePart(module), "paths_dir_test.exe")) << module;
    EXPECT_EQ(FileExists(module), 1) << module;
    const CString moduleDir = GetModuleDir();
    EXPECT_NE(moduleDir.Right(1), "\\") << moduleDir;
    // Directory and file name must join back to exactly the module's path.
    EXPECT_STREQ(JoinPath(moduleDir, GetFileNamePart(module)), module);
}

TEST_F(DirectoriesTest, AProgramInTheRootOfADriveHasTheBareDriveAsItsDirectory) {
    // The probe program has to stand beside the test executable.
    const CString probe = JoinPath(GetModuleDir(), "module_dir_probe.exe");
    ASSERT_EQ(FileExists(probe), 1) << probe;
    char name[64];
    std::snprintf(name, sizeof name, "paths_probe_%lx_%lx.exe", GetCurrentProcessId(),
                  GetTickCount());
    const std::string copy = std::string("C:\\") + name;
    // TRUE makes the copy fail rather than overwrite a file of that name in the root.
    ASSERT_TRUE(CopyFileA(probe, copy.c_str(), TRUE)) << copy;
    const std::string report = *this / "report.txt";
    const test::RunResult run = test::RunProgram("\"" + copy + "\" \"" + report + "\"");
    // Deleted before the assertions, any of which would end the test and leave the copy in the
    // root.
    DeleteFileA(copy.c_str());
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u);
    // The directory is reported as "C:" without a backslash, and a name joined to it still gives
    // "C:\x.txt". The comparison is byte for byte, line ends included.
    EXPECT_EQ(test::ReadFileBytes(report), copy + "\nC:\nC:\\x.txt\n1\n");
}

// Paths of any length and any number of components are refused by the system where
// too long, and nothing here overruns or runs out of stack.
TEST_F(DirectoriesTest, VeryLongPathsFailWithoutHarm) {
    std::string deep = *this / "d";
    // Each turn adds one level of two characters, so the path ends up tens of thousands of levels
    // deep, far beyond what the system accepts.
    while (deep.size() < 100000) {
        deep += "\\d";
    }
    EXPECT_EQ(CreateDirectoryPath(deep.c_str()), 0);
    EXPECT_TRUE(IsDirectory(*this / "d\\d\\d")) << "the levels within the limit are made";
    EXPECT_EQ(RemoveDirectoryPath(deep.c_str()), 0);
    EXPECT_FALSE(test::PathExists(*this / "d")) << "and removed again by the climb";
    EXPECT_EQ(IsDirectoryWritable(deep.c_str()), 0);
    EXPECT_TRUE(IsDirectory(*this / "d\\d\\d")) << "a failed probe removes nothing";
    // Clears the levels that the failed probe left.
    RemoveDirectoryPath(deep.c_str());
    EXPECT_EQ(FileExists(deep.c_str()), 0);
    EXPECT_STREQ(GetShortPath(deep.c_str()), "");
}

TEST_F(DirectoriesTest, DirectoryExistsOnlyForDirectories) {
    test::WriteFileBytes(*this / "file.txt", "x");
    // Takes the first two characters as the drive, so the scratch directory must lie on a lettered
    // drive and not on a network share.
    const std::string drive = Root().substr(0, 2); // "C:"
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {Root(), 1},       {Root() + "\\", 1},      {drive, 1},
        {drive + "\\", 1}, {*this / "file.txt", 0}, {*this / "missing", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryExists(c.path.c_str()), c.expected) << "path [" << c.path << "]";
    }
}

} // namespace
