// The real skelby.exe started on fixture directories: what it copies, what it deletes,
// and what it leaves alone.
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "tests/remover/directory_watcher.h"
#include "tests/remover/skelby_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

using test::ExpectRun;
using test::Listing;
using test::RunCase;

constexpr DWORD kProtected =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

TEST(Skelby, CarriesOutTheExamplesOfItsCommandLine) {
    const Listing dlls = {{"old1.dll", "one"}, {"old2.dll", "two"}, {"new.dll", "new"}};
    const Listing temps = {{"a.tmp", "a"}, {"b.tmp", "b"}, {"keep.txt", "k"}};
    const RunCase runs[] = {
        {"<D>\\*.tmp", temps, {{"keep.txt", "k"}}},
        {"<D>\\old*.dll|TRUE",
         dlls,
         {{"new.dll", "new"}, {"old1.bak", "one"}, {"old2.bak", "two"}}},
        {"<D>\\old*.dll|true", dlls, {{"new.dll", "new"}}},
        {"<D>\\*.tmp|FALSE", temps, {{"keep.txt", "k"}}},
        // The pattern is "<D>\a.tmp|TRUE", which names no file.
        {"<D>\\a.tmp|TRUE|x", temps, temps},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

TEST(Skelby, NamesBackupsByTheLastPeriodOfTheWholePath) {
    const RunCase runs[] = {
        {"<D>\\*.gz|TRUE", {{"data.tar.gz", "d"}}, {{"data.tar.bak", "d"}}},
        {"<D>\\README|TRUE", {{"README", "r"}}, {{"README.bak", "r"}}},
        // No period in the name: the one of the directory's name is used.
        {"<D>\\MY.DIR\\README|TRUE",
         {{"MY.DIR\\", "<dir>"}, {"MY.DIR\\README", "r"}},
         {{"MY.DIR\\", "<dir>"}, {"MY.bak", "r"}}},
        // An existing backup is replaced.
        {"<D>\\*.txt|TRUE", {{"a.txt", "new"}, {"a.bak", "old"}}, {{"a.bak", "new"}}},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

TEST(Skelby, MakesBackupsOnlyForTheExactFlagTRUE) {
    const Listing before = {{"a.tmp", "a"}, {"keep.txt", "k"}};
    for (const char* flag : {"|TRUE ", "|true", "|FALSE", "| TRUE", "|", "|TRUEx"}) {
        ExpectRun({std::string("<D>\\*.tmp") + flag, before, {{"keep.txt", "k"}}});
    }
}

TEST(Skelby, TouchesNothingWhenThePathsItFormsNameNoFile) {
    const char* texts[] = {
        "*.tmp",            // no backslash: the directory is the whole text
        "*.tmp|TRUE",       // the same, with backups asked for
        "<D>\\*.none|TRUE", // matches nothing
        "<D>\\missing\\*.tmp|TRUE",
        "<D>\\",
        "",
    };
    for (const char* text : texts) {
        test::TempDir directory;
        test::MakeTree(directory.Path(), {{"a.tmp", "a"}, {"b.tmp", "b"}});
        test::SetAttributesChecked(directory / "b.tmp", FILE_ATTRIBUTE_READONLY);
        const std::string commandText = test::WithDirectory(text, directory.Path());
        // The current directory holds the files, so that a relative path would find them.
        test::RunSkelby(commandText, directory.Path().c_str());
        const Listing expected = {{"a.tmp", "a"}, {"b.tmp", "b"}};
        EXPECT_EQ(test::ListTree(directory.Path()), expected) << "command text: " << commandText;
        EXPECT_NE(GetFileAttributesA((directory / "b.tmp").c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
            << "attributes changed; command text: " << commandText;
    }
}

TEST(Skelby, CopiesAndDeletesReadOnlyHiddenAndSystemFiles) {
    const std::pair<const char*, DWORD> files[] = {
        {"readonly", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
        {"all", kProtected},
    };
    for (const bool backups : {false, true}) {
        test::TempDir directory;
        Listing expected;
        for (const auto& file : files) {
            test::WriteFileBytes(directory / (std::string(file.first) + ".txt"), file.first);
            test::SetAttributesChecked(directory / (std::string(file.first) + ".txt"), file.second);
            if (backups) {
                expected[std::string(file.first) + ".bak"] = file.first;
            }
        }
        const std::string text = directory / (backups ? "*.txt|TRUE" : "*.txt");
        test::RunSkelby(text);
        EXPECT_EQ(test::ListTree(directory.Path()), expected) << "command text: " << text;
        for (const auto& backup : expected) {
            EXPECT_EQ(GetFileAttributesA((directory / backup.first).c_str()) & kProtected, 0u)
                << "the copy keeps protecting attributes: " << backup.first;
        }
    }
}

// work\ lies in outer\, both with attributes of their own, so that a change through the
// entries "." (work) and ".." (outer) shows.
TEST(Skelby, LeavesMatchingSubdirectoriesAndTheDotEntriesAlone) {
    const std::pair<const char*, DWORD> subdirectories[] = {
        {"plain.tmp", FILE_ATTRIBUTE_DIRECTORY},
        {"hidden.tmp", FILE_ATTRIBUTE_HIDDEN},
        {"system.tmp", FILE_ATTRIBUTE_SYSTEM},
        // Wine keeps neither of these on a directory; on Windows they stick.
        {"readonly.tmp", FILE_ATTRIBUTE_READONLY},
        {"archive.tmp", FILE_ATTRIBUTE_ARCHIVE},
        {"all.tmp", kProtected | FILE_ATTRIBUTE_ARCHIVE},
    };
    const struct {
        const char* text;
        Listing made; // besides the untouched tree
    } runs[] = {
        {"<D>\\outer\\work\\*.tmp|TRUE", {{"outer\\work\\x.bak", "x"}}},
        {"<D>\\outer\\work\\*.*|TRUE", {}},
        {"<D>\\outer\\work\\*.tmp", {}},
        {"<D>\\outer\\work\\*|TRUE", {}},
    };
    for (const auto& run : runs) {
        test::TempDir directory;
        Listing tree = {{"outer\\", "<dir>"}, {"outer\\work\\", "<dir>"}};
        for (const auto& sub : subdirectories) {
            tree["outer\\work\\" + std::string(sub.first) + "\\"] = "<dir>";
            tree["outer\\work\\" + std::string(sub.first) + "\\inner.tmp"] = "inner";
        }
        Listing before = tree;
        before["outer\\work\\x.tmp"] = "x";
        test::MakeTree(directory.Path(), before);
        for (const auto& sub : subdirectories) {
            SetFileAttributesA((directory / "outer\\work\\" + sub.first).c_str(), sub.second);
        }
        test::SetAttributesChecked(directory / "outer",
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        test::SetAttributesChecked(directory / "outer\\work", FILE_ATTRIBUTE_HIDDEN);
        std::vector<std::pair<std::string, DWORD>> attributes;
        for (const auto& entry : tree) {
            if (entry.first.back() == '\\') {
                const std::string path = directory / entry.first.substr(0, entry.first.size() - 1);
                attributes.emplace_back(path, GetFileAttributesA(path.c_str()));
            }
        }

        const std::string text = test::WithDirectory(run.text, directory.Path());
        test::RunSkelby(text);

        Listing expected = tree;
        expected.insert(run.made.begin(), run.made.end());
        EXPECT_EQ(test::ListTree(directory.Path()), expected) << "command text: " << text;
        for (const auto& entry : attributes) {
            EXPECT_EQ(GetFileAttributesA(entry.first.c_str()), entry.second)
                << entry.first << "; command text: " << text;
        }
    }
}

// The backup pass ends before the delete pass begins, and the delete pass searches
// afresh, so that copies matching the pattern go as well.
TEST(Skelby, CopiesEverythingBeforeDeletingAnythingAndDeletesTheCopiesToo) {
    test::TempDir directory;
    test::MakeTree(directory.Path(), {{"a.txt", "a"}, {"b.dat", "b"}, {"c", "c"}});
    test::DirectoryWatcher watcher(directory.Path());
    ASSERT_TRUE(watcher.IsWatching());

    test::RunSkelby(directory / "*.*|TRUE");

    EXPECT_EQ(test::ListTree(directory.Path()), Listing());
    const std::vector<test::DirectoryChange> changes = watcher.Changes();
    ASSERT_FALSE(watcher.Overflowed());
    std::set<std::string> added;
    std::set<std::string> removed;
    for (const test::DirectoryChange& change : changes) {
        if (change.kind == test::DirectoryChange::Added) {
            EXPECT_TRUE(removed.empty()) << change.name << " was made after a deletion";
            added.insert(change.name);
        } else if (change.kind == test::DirectoryChange::Removed) {
            removed.insert(change.name);
        }
    }
    EXPECT_EQ(added, (std::set<std::string>{"a.bak", "b.bak", "c.bak"}));
    EXPECT_EQ(removed, (std::set<std::string>{"a.txt", "b.dat", "c", "a.bak", "b.bak", "c.bak"}));
}

TEST(Skelby, PassesOverAFileThatAnotherProcessHoldsOpen) {
    const Listing before = {{"a.tmp", "a"}, {"b.tmp", "b"}, {"c.tmp", "c"}};
    const struct {
        const char* text;
        Listing after;
    } runs[] = {
        {"\\*.tmp", {{"b.tmp", "b"}}},
        {"\\*.tmp|TRUE", {{"a.bak", "a"}, {"b.tmp", "b"}, {"c.bak", "c"}}},
    };
    for (const auto& run : runs) {
        test::TempDir directory;
        test::MakeTree(directory.Path(), before);
        const std::string text = directory.Path() + run.text;
        {
            test::LockedFile lock(directory / "b.tmp");
            ASSERT_TRUE(lock.IsLocked());
            test::RunSkelby(text);
        }
        EXPECT_EQ(test::ListTree(directory.Path()), run.after) << "command text: " << text;
    }
}

// A file that cannot be deleted stays with its attributes reset, whether its deletion
// was tried before or after the reset; the others go.
TEST(Skelby, ResetsTheAttributesOfAFileItCannotDelete) {
    for (const bool backups : {false, true}) {
        test::TempDir directory;
        test::MakeTree(directory.Path(), {{"a.tmp", "a"}, {"b.tmp", "b"}});
        // Not read-only, so that its deletion is tried before any reset.
        test::SetAttributesChecked(directory / "b.tmp",
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        const std::string text = directory / (backups ? "*.tmp|TRUE" : "*.tmp");
        {
            test::LockedFile lock(directory / "b.tmp");
            ASSERT_TRUE(lock.IsLocked());
            test::RunSkelby(text);
        }
        const Listing expected =
            backups ? Listing{{"a.bak", "a"}, {"b.tmp", "b"}} : Listing{{"b.tmp", "b"}};
        EXPECT_EQ(test::ListTree(directory.Path()), expected) << "command text: " << text;
        EXPECT_EQ(GetFileAttributesA((directory / "b.tmp").c_str()) & kProtected, 0u)
            << "command text: " << text;
    }
}

// Deleting a file whose copy failed would lose it: it stays, and the others go.
TEST(Skelby, KeepsAFileWhoseBackupCannotBeMade) {
    const RunCase runs[] = {
        // The backup name of b.tmp is taken by a directory.
        {"<D>\\*.tmp|TRUE",
         {{"a.tmp", "a"}, {"b.tmp", "b"}, {"c.tmp", "c"}, {"b.bak\\", "<dir>"}, {"b.bak\\f", "f"}},
         {{"a.bak", "a"}, {"b.tmp", "b"}, {"c.bak", "c"}, {"b.bak\\", "<dir>"}, {"b.bak\\f", "f"}}},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

// A backup never replaces a file that the pattern matched: that file holds bytes of its
// own, so it stays, and so does the file whose backup it would have been. A file that is
// its own backup name stays as well. Backups of this run that the pattern matches go.
TEST(Skelby, NeverCopiesOntoAnotherMatchingFile) {
    const Listing threeNames = {{"a.txt", "a"}, {"a.bak", "old"}, {"a.bak.bak", "older"}};
    const RunCase runs[] = {
        {"<D>\\a.*|TRUE", {{"a.txt", "a"}, {"a.bak", "old"}}, {{"a.txt", "a"}, {"a.bak", "old"}}},
        {"<D>\\a.*|TRUE", {{"a.txt", "a"}, {"A.BAK", "old"}}, {{"a.txt", "a"}, {"A.BAK", "old"}}},
        {"<D>\\a.*|TRUE", threeNames, threeNames},
        {"<D>\\*.*|TRUE",
         {{"a.txt", "a"}, {"a.bak", "old"}, {"own.bak", "o"}, {"b.txt", "b"}},
         {{"a.txt", "a"}, {"a.bak", "old"}, {"own.bak", "o"}}},
        // Through ".": the backup path of <D>\.\README is <D>\.bak.
        {"<D>\\.\\*|TRUE", {{"README", "r"}, {".bak", "dot"}}, {{"README", "r"}, {".bak", "dot"}}},
        // Not matched: replaced as any old backup.
        {"<D>\\a.t*|TRUE", {{"a.txt", "a"}, {"A.BAK", "old"}}, {{"A.BAK", "a"}}},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

// x.txt's backup path, spelt with the short name of a matching file, names that file.
TEST(Skelby, NeverCopiesOntoAMatchingFileByItsShortName) {
    test::TempDir directory;
    test::WriteFileBytes(directory / "longername.bak", "long");
    std::string shortName = test::ShortPath(directory / "longername.bak");
    shortName = shortName.substr(shortName.rfind('\\') + 1);
    ASSERT_NE(shortName, "longername.bak") << "no short names on this file system";
    const std::string stem = shortName.substr(0, shortName.rfind('.'));
    test::WriteFileBytes(directory / (stem + ".txt"), "short");

    test::RunSkelby(directory / "*|TRUE");

    const Listing expected = {{"longername.bak", "long"}, {stem + ".txt", "short"}};
    EXPECT_EQ(test::ListTree(directory.Path()), expected) << "short name " << shortName;
}

TEST(Skelby, HandlesLongTextsWhole) {
    const std::string longName(150, 'L');
    const RunCase runs[] = {
        {"<D>\\" + longName + "\\*.tmp|TRUE",
         {{longName + "\\", "<dir>"}, {longName + "\\a.tmp", "a"}, {longName + "\\b.txt", "b"}},
         {{longName + "\\", "<dir>"}, {longName + "\\a.bak", "a"}, {longName + "\\b.txt", "b"}}},
        {"<D>\\*.tmp|" + std::string(600, 'x'), {{"a.tmp", "a"}, {"b.txt", "b"}}, {{"b.txt", "b"}}},
    };
    for (const RunCase& run : runs) {
        ASSERT_GT(run.commandText.size(), 127u);
        ExpectRun(run);
    }
}

TEST(Skelby, FindsItsTextAfterEveryFormOfProgramName) {
    test::TempDir tools;
    ASSERT_TRUE(CreateDirectoryA((tools / "my tools").c_str(), nullptr));
    const std::string copy = tools / "my tools\\skel by.exe";
    ASSERT_TRUE(CopyFileA(test::SkelbyPath().c_str(), copy.c_str(), FALSE));
    ASSERT_EQ(test::SkelbyPath().find(' '), std::string::npos) << "needs a path without blanks";
    const std::string programs[] = {
        "\"" + copy + "\" ",
        "\"" + copy + "\"",
        "\"" + test::SkelbyPath() + "\"\t \t",
        test::SkelbyPath() + "  ",
    };
    for (const std::string& program : programs) {
        test::TempDir directory;
        test::MakeTree(directory.Path(), {{"a.tmp", "a"}, {"keep.txt", "k"}});
        const std::string commandLine = program + directory.Path() + "\\*.tmp|TRUE";
        test::RunSkelbyCommandLine(commandLine);
        const Listing expected = {{"a.bak", "a"}, {"keep.txt", "k"}};
        EXPECT_EQ(test::ListTree(directory.Path()), expected) << "command line: " << commandLine;
    }
}

// The directory comes from the pattern alone, and a slash separates like a backslash:
// the found names are joined to the directory they were found in, never to another.
TEST(Skelby, DeletesOnlyInTheDirectoryThatThePatternSearches) {
    const Listing two = {{"A\\", "<dir>"}, {"A\\x.tmp", "ax"}, {"A\\y.tmp", "ay"},
                         {"B\\", "<dir>"}, {"B\\x.tmp", "bx"}, {"B\\y.tmp", "by"}};
    const Listing nested = {
        {"A\\", "<dir>"}, {"A\\sub\\", "<dir>"}, {"A\\sub\\x.tmp", "sub"}, {"x.tmp", "top"}};
    const RunCase runs[] = {
        {"<D>\\A\\*.tmp|\\..\\..\\B\\z",
         two,
         {{"A\\", "<dir>"}, {"B\\", "<dir>"}, {"B\\x.tmp", "bx"}, {"B\\y.tmp", "by"}}},
        {"<D>\\A\\*.tmp|\\..\\..\\B\\z|TRUE", two, two}, // the pattern holds a bar: no match
        {"<D>\\A/sub/*.tmp", nested, {{"A\\", "<dir>"}, {"A\\sub\\", "<dir>"}, {"x.tmp", "top"}}},
        {"<D>\\A/sub/*.tmp|TRUE",
         nested,
         {{"A\\", "<dir>"}, {"A\\sub\\", "<dir>"}, {"A\\sub\\x.bak", "sub"}, {"x.tmp", "top"}}},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

// Gives path the last-write time of every fixture file that must look alike.
void SetCommonLastWriteTime(const std::string& path) {
    const ScopedFileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME time;
    time.dwLowDateTime = 0;
    time.dwHighDateTime = 0x01D00000;
    if (!file.IsValid() || !SetFileTime(file.Get(), nullptr, nullptr, &time)) {
        test::Fail("cannot set the last-write time of %s (error %lu)", path.c_str(),
                   GetLastError());
    }
}

// Two files with one backup path: the second copy overwrites the first, so the file
// copied first has no backup left and stays. Both files have the same size and time, so
// that only the backup's own history can tell the two copies apart.
TEST(Skelby, KeepsAFileWhoseBackupAnotherFileOverwrote) {
    const struct {
        const char* pattern;
        const char* first; // and its backup path, relative to the fixture
        const char* firstBackup;
        const char* second;
        const char* secondBackup;
    } runs[] = {
        {"MY.DIR\\*|TRUE", "MY.DIR\\README", "MY.bak", "MY.DIR\\NOTES", "MY.bak"},
        // One name in two cases: whichever comes first names the backup.
        {"*.t*|TRUE", "a.txt", "a.bak", "A.tmp", "A.bak"},
    };
    for (const auto& run : runs) {
        test::TempDir directory;
        test::MakeTree(directory.Path(), {{"MY.DIR\\", "<dir>"}});
        test::WriteFileBytes(directory / run.first, "first");
        test::WriteFileBytes(directory / run.second, "later");
        SetCommonLastWriteTime(directory / run.first);
        SetCommonLastWriteTime(directory / run.second);
        test::RunSkelby(directory / run.pattern);
        const Listing after = test::ListTree(directory.Path());
        Listing expected = {{"MY.DIR\\", "<dir>"}};
        if (after.count(run.first) != 0) {
            expected[run.first] = "first";
            expected[run.firstBackup] = "later";
        } else {
            expected[run.second] = "later";
            expected[run.secondBackup] = "first";
        }
        EXPECT_EQ(after, expected) << "pattern " << run.pattern;
    }
}

// A second process changes the directory during the backup pass, timed by what it sees
// there: once the second backup appears it appends to the file that the first backup
// copied, then creates new.tmp. Neither may go without a backup of what it holds.
TEST(Skelby, KeepsFilesThatChangeOrAppearDuringTheBackupPass) {
    test::TempDir directory;
    const int count = 300; // a backup pass far longer than the writer needs to react
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.tmp", i);
        test::WriteFileBytes(directory / name, name);
    }
    const std::string readyName = "skelby-writer-ready-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(GetTickCount());
    const ScopedKernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    ASSERT_TRUE(ready.IsValid());
    const ScopedKernelHandle writer = test::LaunchProgram(
        "\"" + test::BackupPassWriterPath() + "\" \"" + directory.Path() + "\" " + readyName);
    ASSERT_TRUE(writer.IsValid());
    ASSERT_EQ(WaitForSingleObject(ready.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the writer never started watching";
    test::DirectoryWatcher watcher(directory.Path());
    ASSERT_TRUE(watcher.IsWatching());

    test::RunSkelby(directory / "*.tmp|TRUE");

    ASSERT_EQ(WaitForSingleObject(writer.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD writerExit = 1;
    GetExitCodeProcess(writer.Get(), &writerExit);
    ASSERT_EQ(writerExit, 0u) << "the writer failed (see backup_pass_writer.cpp)";
    // The writer acted during the backup pass: new.tmp came before the first deletion.
    const std::vector<test::DirectoryChange> changes = watcher.Changes();
    ASSERT_FALSE(watcher.Overflowed());
    std::string firstBackup;
    bool newBeforeDeletions = false;
    for (const test::DirectoryChange& change : changes) {
        if (change.kind == test::DirectoryChange::Removed) {
            break;
        }
        if (change.kind == test::DirectoryChange::Added) {
            if (firstBackup.empty()) {
                firstBackup = change.name;
            }
            newBeforeDeletions = newBeforeDeletions || change.name == "new.tmp";
        }
    }
    ASSERT_TRUE(newBeforeDeletions) << "the writer came too late to test anything";
    ASSERT_EQ(firstBackup.size(), 9u) << firstBackup;
    const std::string appended = firstBackup.substr(0, 5) + ".tmp";

    const Listing after = test::ListTree(directory.Path());
    Listing expected;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        expected[std::string(name) + ".bak"] = std::string(name) + ".tmp";
    }
    expected[appended] = appended + "+appended";
    // The pass may or may not meet new.tmp; if it copied it, it may go with its copy.
    if (after.count("new.tmp") != 0) {
        expected["new.tmp"] = "new";
    } else {
        expected["new.bak"] = "new";
    }
    EXPECT_EQ(after, expected) << "changed during the pass: " << appended << " and new.tmp";
}

// Many files, so that the run lasts long enough to be watched while it works.
TEST(Skelby, NeverCreatesAWindow) {
    test::TempDir directory;
    const int count = 500;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.tmp", i);
        test::WriteFileBytes(directory / name, name);
    }
    DWORD processId = 0;
    const ScopedKernelHandle program = test::LaunchProgram(
        "\"" + test::SkelbyPath() + "\" " + (directory / "*.tmp|TRUE"), nullptr, &processId);
    ASSERT_TRUE(program.IsValid());
    int polls = 0;
    size_t windows = 0;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(program.Get(), 0) == WAIT_TIMEOUT &&
           GetTickCount() - start < 60000) {
        windows += test::WindowsOfProcess(processId).size();
        ++polls;
        Sleep(5);
    }
    DWORD exitCode = 1;
    if (WaitForSingleObject(program.Get(), 0) != WAIT_OBJECT_0) {
        TerminateProcess(program.Get(), 255);
        ADD_FAILURE() << "did not end by itself";
    }
    GetExitCodeProcess(program.Get(), &exitCode);

    EXPECT_EQ(exitCode, 0u);
    EXPECT_GE(polls, 20) << "ended too soon to be watched";
    EXPECT_EQ(windows, 0u) << "windows seen in " << polls << " looks";
    EXPECT_EQ(test::ListTree(directory.Path()).size(), static_cast<size_t>(count));
}

} // namespace
