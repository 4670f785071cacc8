/*
 * Checks that replacements and deletions scheduled for the next start are recorded correctly and
 * that a failed attempt leaves nothing behind. The tests work on the prefix's real stores:
 * WININIT.INI under the win95 identity, the system's list of delayed moves under the default one,
 * so covering both takes a run under each identity. All but the path conversion test use a fixture
 * that empties both stores first and puts them back afterwards. A typical test makes a destination
 * in a fresh directory, calls the library, finds the temporary copy by its five-digit name and
 * compares the store with text built from these paths. Two tests go on to restart the prefix and
 * look at what the start did.
 */
#include "setup/install/reboot_replace.h"

#include "setup/install/delayed_moves.h"
#include "setup/install/file_install.h"
#include "setup/install/pending_operations.h"
#include "setup/system/windows_version.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using install_test::Fixture;
using install_test::ListDirectory;
using install_test::MoveList;
using install_test::NtName;
using install_test::PendingMoves;
using install_test::TemporaryIn;
using install_test::Visible;
using install_test::WininitPath;
using test::ShortPath;

std::string Bytes(const std::string& path) {
    return test::ReadFileBytes(path);
}

// Puts value in for every placeholder in text. The search goes on behind the inserted value, so a
// value that contains the placeholder is not expanded again. placeholder must not be empty: an
// empty one is found at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// What the Windows directory holds besides WININIT.INI and its backup.
std::vector<std::string> WindowsDirWithoutWininit() {
    std::vector<std::string> names;
    for (const std::string& name : ListDirectory(test::WindowsDir())) {
        std::string upper = name;
        // Only the copy is turned to upper case, for the comparison; the list keeps each name as
        // the directory spells it.
        for (char& c : upper) {
            // toupper is undefined for negative values, which a plain char above 0x7F may have,
            // hence the cast.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (upper != "WININIT.INI" && upper != "WININIT.BAK") {
            names.push_back(name);
        }
    }
    return names;
}

// Each test starts without WININIT.INI and without delayed moves; whatever was there
// comes back afterwards.
class Reboot : public ::testing::Test {
  protected:
    // Also called in the middle of NothingScheduledWhenTheCopyCannotBeMade, to drop what an
    // attempt scheduled. The two checks end a test early when an old entry stayed, since the tests
    // compare the stores as a whole.
    void SetUp() override {
        install_test::ClearRebootState();
        ASSERT_FALSE(test::PathExists(WininitPath()));
        ASSERT_TRUE(PendingMoves().empty());
    }

    // As a member it is made before SetUp() runs, so it saves the state that SetUp() then clears.
    // It is destroyed with the fixture, also after an ASSERT or a skip has left the test early.
    install_test::RebootStateGuard m_guard;
};

// The Windows 95 family's tests run as the win95 identity, the delayed moves' as the
// default one (Windows NT 6.1); under the other they are skipped, and where they run
// they first check that the system says what the identity promises.
#define ON_WINDOWS_95_FAMILY()                                                                     \
    do {                                                                                           \
        if (test::WineIdentity() != "win95") {                                                     \
            GTEST_SKIP() << "runs as the win95 identity";                                          \
        }                                                                                          \
        ASSERT_EQ(GetPlatformId(), 1);                                                             \
    } while (0)

// An empty WineIdentity() is the default identity. Both macros leave the enclosing function by
// GTEST_SKIP or ASSERT, so they belong at the top of the test body itself: inside a helper they
// would end only the helper.
#define ON_WINDOWS_NT()                                                                            \
    do {                                                                                           \
        if (!test::WineIdentity().empty()) {                                                       \
            GTEST_SKIP() << "runs as the default identity (Windows NT)";                           \
        }                                                                                          \
        ASSERT_EQ(GetPlatformId(), 2);                                                             \
    } while (0)

// ---- the Windows 95 family: WININIT.INI ----

TEST_F(Reboot, WininitAfterOneReplacement) {
    ON_WINDOWS_95_FAMILY();
    struct Row {
        const char* name;
        const char* before; // nullptr: no WININIT.INI
        const char* after;  // {D}: the destination, {T}: the temporary copy
    };
    // The rewritten file ends with one [rename] section that holds the old entries in their order,
    // then the two new ones. NUL={D} deletes the destination and has to come before {D}={T}, which
    // moves the copy to the freed name. An empty line goes ahead of the section; there are two
    // where another section followed the old [rename], as in the third row, whose text goes from
    // y=2 over two empty lines to [rename].
    const Row rows[] = {
        {"no WININIT.INI yet", nullptr, "\r\n[rename]\r\nNUL={D}\r\n{D}={T}\r\n"},
        {"comments and blank lines in [rename] are dropped",
         "[rename]\r\n; note\r\n\r\nNUL=C:\\OLD.DLL\r\n\r\n",
         "\r\n[rename]\r\nNUL=C:\\OLD.DLL\r\nNUL={D}\r\n{D}={T}\r\n"},
        {"other sections and their comments stay in order",
         "; head\r\n[boot]\r\n; c1\r\nx=1\r\n[rename]\r\nNUL=C:\\OLD.DLL\r\n[other]\r\n; "
         "c2\r\ny=2\r\n",
         "; head\r\n[boot]\r\n; c1\r\nx=1\r\n[other]\r\n; c2\r\ny=2\r\n\r\n\r\n[rename]\r\n"
         "NUL=C:\\OLD.DLL\r\nNUL={D}\r\n{D}={T}\r\n"},
        {"[RENAME] is the same section", "[RENAME]\r\nNUL=C:\\OLD.DLL\r\n",
         "\r\n[rename]\r\nNUL=C:\\OLD.DLL\r\nNUL={D}\r\n{D}={T}\r\n"},
        {"what follows a Ctrl-Z byte stays",
         "[rename]\r\nNUL=C:\\A1.DLL\r\n\x1A\r\n[rename]\r\nNUL=C:\\A2.DLL\r\n[other]\r\nz=1\r\n",
         "[other]\r\nz=1\r\n\r\n\r\n[rename]\r\nNUL=C:\\A1.DLL\r\nNUL=C:\\A2.DLL\r\nNUL={D}\r\n"
         "{D}={T}\r\n"},
        {"two [rename] sections merge at the end",
         "[rename]\r\nNUL=C:\\A1.DLL\r\n[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\A2.DLL\r\n",
         "[boot]\r\nx=1\r\n\r\n[rename]\r\nNUL=C:\\A1.DLL\r\nNUL=C:\\A2.DLL\r\nNUL={D}\r\n"
         "{D}={T}\r\n"},
    };
    // Taken before the first edit, so that the comparison at the end shows any file an edit left
    // in the Windows directory.
    const std::vector<std::string> windowsBefore = WindowsDirWithoutWininit();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp() cleared the store only once, so each row removes what the row before it wrote.
        // In the first row there is no file and the failure does not matter.
        DeleteFileA(WininitPath().c_str());
        if (row.before) {
            test::WriteFileBytes(WininitPath(), row.before);
        }
        // A new directory for each row, because TemporaryIn() accepts no more than one five-digit
        // name.
        test::TempDir dir;
        const std::string destination = dir / "A.DLL";
        test::WriteFileBytes(destination, "in use");
        // The expected text holds the destination as given, which is right only if the path
        // already has the short form; a long temporary directory would stop the test here.
        ASSERT_TRUE(install_test::IsShortForm(destination)) << destination;

        EXPECT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str()), 1);
        const std::string temporary = TemporaryIn(dir.Path());
        ASSERT_FALSE(temporary.empty());
        // The new bytes wait in the copy while the destination keeps its old ones until the next
        // start.
        EXPECT_EQ(Bytes(temporary), Bytes(Fixture("fx1235")));
        EXPECT_EQ(Bytes(destination), "in use");
        const std::string expected =
            Replaced(Replaced(row.after, "{D}", destination), "{T}", temporary);
        EXPECT_EQ(Visible(Bytes(WininitPath())), Visible(expected));
        EXPECT_TRUE(PendingMoves().empty());
    }
    // The new WININIT.INI was written beside the old one: nothing of that is left.
    EXPECT_EQ(WindowsDirWithoutWininit(), windowsBefore);
}

TEST_F(Reboot, WininitAfterASecondReplacement) {
    ON_WINDOWS_95_FAMILY();
    test::TempDir dir;
    const std::string first = dir / "FIRST.DLL";
    const std::string second = dir / "SECOND.DLL";
    test::WriteFileBytes(first, "first");
    test::WriteFileBytes(second, "second");
    ASSERT_EQ(ReplaceFileOnReboot(Fixture("fx1234a").c_str(), first.c_str()), 1);
    // Has to be asked before the second replacement: with two copies in the directory
    // TemporaryIn() fails the test.
    const std::string firstCopy = TemporaryIn(dir.Path());
    ASSERT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), second.c_str()), 1);
    std::string secondCopy;
    // The second copy is found by elimination, as the one name that is neither a destination nor
    // the first copy.
    for (const std::string& name : ListDirectory(dir.Path())) {
        if (dir / name != first && dir / name != second && dir / name != firstCopy) {
            secondCopy = dir / name;
        }
    }
    ASSERT_FALSE(secondCopy.empty());
    EXPECT_EQ(Bytes(firstCopy), Bytes(Fixture("fx1234a")));
    EXPECT_EQ(Bytes(secondCopy), Bytes(Fixture("fx1235")));
    // The empty line kept ahead of the old section and the one ahead of the new one.
    const std::string expected = "\r\n\r\n[rename]\r\nNUL=" + first + "\r\n" + first + "=" +
                                 firstCopy + "\r\nNUL=" + second + "\r\n" + second + "=" +
                                 secondCopy + "\r\n";
    // Both pairs stay in the order of the calls, so the second edit has kept the first one's
    // entries.
    EXPECT_EQ(Visible(Bytes(WininitPath())), Visible(expected));
}

// Windows 95 carries out only entries in 8.3 form: long paths are written short, and so
// are paths whose components are short enough but no DOS names (a blank, two periods).
TEST_F(Reboot, WininitGetsShortPaths) {
    ON_WINDOWS_95_FAMILY();
    struct Row {
        const char* folder;
        const char* file;
    };
    // Each row breaks the short form in a different way; the length alone would let the second and
    // third rows pass as short names.
    const Row rows[] = {
        {"Long Directory Name", "Destination library.dll"},
        {"MY DIR", "A.DLL"},     // 6 characters, one a blank
        {"LIB", "A.B.DLL"},      // 7 characters, two periods
        {"LIB", "ABCDEFGHI.DL"}, // 12 characters, but a base of 9
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + "\\" + row.file);
        DeleteFileA(WininitPath().c_str());
        test::TempDir dir;
        const std::string folder = dir / row.folder;
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string destination = folder + "\\" + row.file;
        test::WriteFileBytes(destination, "in use");
        EXPECT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str()), 1);
        const std::string temporary = TemporaryIn(folder);
        ASSERT_FALSE(temporary.empty());
        // A short path can be asked only for a file that exists, so both are read after the call,
        // when the temporary copy is there.
        const std::string shortDestination = ShortPath(destination);
        const std::string shortTemporary = ShortPath(temporary);
        ASSERT_TRUE(install_test::IsShortForm(shortDestination)) << shortDestination;
        ASSERT_TRUE(install_test::IsShortForm(shortTemporary)) << shortTemporary;
        // Makes sure that the row tests something: if the long path were short already, the
        // expected text would hold without any conversion.
        ASSERT_FALSE(install_test::IsShortForm(destination));
        const std::string expected = "\r\n[rename]\r\nNUL=" + shortDestination + "\r\n" +
                                     shortDestination + "=" + shortTemporary + "\r\n";
        EXPECT_EQ(Visible(Bytes(WininitPath())), Visible(expected));
    }
}

TEST_F(Reboot, WininitDeletion) {
    ON_WINDOWS_95_FAMILY();
    test::TempDir dir;
    const std::string plain = dir / "OLD.DLL";
    const std::string longName = dir / "Old library.dll";
    test::WriteFileBytes(longName, "old");
    EXPECT_EQ(DeleteFileOnReboot(plain.c_str()), 1); // need not exist: written as given
    EXPECT_EQ(DeleteFileOnReboot(longName.c_str()), 1);
    const std::string shortName = ShortPath(longName);
    ASSERT_TRUE(install_test::IsShortForm(shortName)) << shortName;
    // The first deletion writes an empty line and the section. The second edit keeps that line and
    // puts its own ahead of the new section, which gives the two empty lines at the top.
    EXPECT_EQ(Visible(Bytes(WininitPath())),
              Visible("\r\n\r\n[rename]\r\nNUL=" + plain + "\r\nNUL=" + shortName + "\r\n"));
    // A long name of no file has no short form: nothing is written that would be ignored.
    const std::string before = Bytes(WininitPath());
    EXPECT_EQ(DeleteFileOnReboot((dir / "Missing library.dll").c_str()), 0);
    // A value that the call would not set itself, so that the check below cannot pass on an error
    // left over from an earlier call.
    SetLastError(0xDEADBEEF);
    // 300 characters in one name are beyond MAX_PATH (260), so the call has to fail with the error
    // for an overlong name instead of writing a cut path.
    EXPECT_EQ(DeleteFileOnReboot((dir / std::string(300, 'd')).c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(Bytes(WininitPath()), before);
}

// WININIT.INI that cannot be read or replaced: the entries in it all stay, the result
// is 0 and the temporary copy goes again.
TEST_F(Reboot, WininitThatCannotBeRewritten) {
    ON_WINDOWS_95_FAMILY();
    // Holds a complete earlier replacement and another section, so that a partial rewrite would
    // show in the comparison.
    const std::string before =
        "[rename]\r\nNUL=C:\\OLD\\A.DLL\r\nC:\\OLD\\A.DLL=C:\\OLD\\01234\r\n[other]\r\nz=1\r\n";
    const std::vector<std::string> windowsBefore = WindowsDirWithoutWininit();
    for (const char* how : {"read-only", "held open by another process"}) {
        SCOPED_TRACE(how);
        // Fails without effect in the first round, when the file does not exist yet. Later it
        // makes sure that the file can be written again.
        SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        test::WriteFileBytes(WininitPath(), before);
        test::TempDir dir;
        const std::string destination = dir / "A.DLL";
        test::WriteFileBytes(destination, "in use");
        {
            // Declared ahead of the branch so that the file stays held for all calls in this
            // block. It is let go at the block's end, before the test reads WININIT.INI, which the
            // holder does not share.
            std::unique_ptr<install_test::HeldFile> held;
            if (std::string(how) == "read-only") {
                ASSERT_TRUE(SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_READONLY));
            } else {
                held.reset(new install_test::HeldFile(WininitPath()));
                ASSERT_TRUE(held->IsHeld());
            }
            EXPECT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str()), 0);
            // The deletion goes through the same file and has to fail the same way, although it
            // makes no temporary copy.
            EXPECT_EQ(DeleteFileOnReboot(destination.c_str()), 0);
            // A destination in use raises the restart flag even when nothing could be
            // scheduled for it; the result says so.
            install_test::HeldFile inUse(destination);
            ASSERT_TRUE(inUse.IsHeld());
            int flag = 0;
            EXPECT_EQ(
                InstallFile(Fixture("fx1235").c_str(), destination.c_str(), INSTALL_ALWAYS, &flag),
                0);
            EXPECT_EQ(flag, 1);
        }
        // Takes the read-only attribute off again, for the next round and for the guard that
        // restores the file.
        SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(Visible(Bytes(WininitPath())), Visible(before));
        // Only the destination is left, so the copies made for both failed replacements were
        // removed.
        EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"A.DLL"});
        EXPECT_EQ(Bytes(destination), "in use");
    }
    EXPECT_EQ(WindowsDirWithoutWininit(), windowsBefore);
}

// ---- the Windows 95 family: WININIT.INI under load ----

// Wine's version identity for another program of this prefix, removed at the end.
class ProgramIdentity {
  public:
    // Writes the Version value under the program's own AppDefaults key. Wine reads it when a
    // process starts, so the object has to exist before the program is launched. IsSet() is true
    // only when both the key and the value were written.
    ProgramIdentity(const std::string& exeName, const std::string& version)
        : m_key("Software\\Wine\\AppDefaults\\" + exeName) {
        ScopedRegKey key;
        m_set = RegCreateKeyExA(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, key.Receive(), nullptr) == 0 &&
                RegSetValueExA(key.Get(), "Version", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(version.c_str()),
                               static_cast<DWORD>(version.size() + 1)) == 0;
    }
    // Removes the whole key, not just the value, so exeName should be a program that has no other
    // settings in this prefix.
    ~ProgramIdentity() { RegDeleteKeyA(HKEY_CURRENT_USER, m_key.c_str()); }
    ProgramIdentity(const ProgramIdentity&) = delete;
    ProgramIdentity& operator=(const ProgramIdentity&) = delete;
    bool IsSet() const { return m_set; }

  private:
    std::string m_key;
    bool m_set = false;
};

// The lines of text, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // For "a\r\nb" the line end is at 2 and the character before it is a CR, so the first line is
    // the 1 character from 0; the next line starts at 3. The test end > start keeps an empty line
    // from looking at the character before its own start, which for a text that begins with a line
    // end would be outside the text.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(
            text.substr(start, end - (end > start && text[end - 1] == '\r' ? 1 : 0) - start));
        start = end + 1;
    }
    // A last line without a line end still counts, while a text that ends with one gives no extra
    // empty line.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Two processes of this library schedule 200 deletions each at the same time. Every
// entry that either reports as scheduled is in WININIT.INI, none is lost to the other's
// rewrite, and no temporary file is left in the Windows directory.
TEST_F(Reboot, WininitEditsOfTwoProcessesAtOnce) {
    ON_WINDOWS_95_FAMILY();
    // Set before the two programs are launched, because the identity decides which store they
    // write to; without it they would run under the prefix's default.
    ProgramIdentity identity("wininit_scheduler.exe", "win95");
    ASSERT_TRUE(identity.IsSet());
    test::TempDir dir;
    // The reported paths are looked up in WININIT.INI as they are. That works only if the
    // directory is in short form, since long paths are written short.
    ASSERT_TRUE(install_test::IsShortForm(dir / "A000.DLL")) << dir.Path();
    const std::vector<std::string> windowsBefore = WindowsDirWithoutWininit();
    // Process id and tick count keep the event apart from that of another run at the same time.
    const std::string startName = "wininit-start-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount());
    // Manual reset and not signalled at first: one SetEvent releases both programs, and it stays
    // signalled for one that comes to its wait late. An automatic event would let only one of them
    // go.
    const ScopedKernelHandle start(CreateEventA(nullptr, TRUE, FALSE, startName.c_str()));
    ASSERT_TRUE(start.IsValid());
    const int count = 200;
    struct Scheduler {
        const char* prefix;
        std::string report;
        ScopedKernelHandle process;
    } schedulers[] = {{"A", dir / "a.txt", ScopedKernelHandle()},
                      {"B", dir / "b.txt", ScopedKernelHandle()}};
    for (Scheduler& scheduler : schedulers) {
        // Arguments in order: directory, prefix of this program, number of deletions, report file,
        // name of the start event.
        scheduler.process =
            test::LaunchProgram("\"" + test::WinPath(WININIT_SCHEDULER_EXE) + "\" \"" + dir.Path() +
                                "\" " + scheduler.prefix + " " + std::to_string(count) + " \"" +
                                scheduler.report + "\" " + startName);
        ASSERT_TRUE(scheduler.process.IsValid()) << scheduler.prefix;
    }
    // Only now, with both programs launched, so that their edits overlap as much as possible.
    ASSERT_TRUE(SetEvent(start.Get()));

    for (Scheduler& scheduler : schedulers) {
        // Both have to end before WININIT.INI and the reports are read. Two minutes are the limit
        // for each wait; a program that hangs fails the test instead of blocking it.
        ASSERT_EQ(WaitForSingleObject(scheduler.process.Get(), 120000),
                  static_cast<DWORD>(WAIT_OBJECT_0))
            << scheduler.prefix;
    }
    const std::vector<std::string> lines = Lines(Bytes(WininitPath()));
    // A set, because each of the reported paths is looked up on its own and the order of the two
    // programs' entries is not fixed.
    const std::set<std::string> entries(lines.begin(), lines.end());
    for (Scheduler& scheduler : schedulers) {
        SCOPED_TRACE(scheduler.prefix);
        DWORD scheduled = 0;
        // The exit code is the number of deletions the program had accepted; it has to agree with
        // the lines of its report and with count.
        GetExitCodeProcess(scheduler.process.Get(), &scheduled);
        const std::vector<std::string> reported = Lines(Bytes(scheduler.report));
        EXPECT_EQ(reported.size(), scheduled);
        EXPECT_EQ(scheduled, static_cast<DWORD>(count)) << "every edit waits for the other";
        size_t missing = 0;
        for (const std::string& path : reported) {
            // Counted rather than checked one by one, so that a lost rewrite gives one message and
            // not up to 200.
            missing += entries.count("NUL=" + path) == 0 ? 1 : 0;
        }
        EXPECT_EQ(missing, 0u) << "reported as scheduled, but not in WININIT.INI";
    }
    EXPECT_EQ(WindowsDirWithoutWininit(), windowsBefore) << "temporary files left behind";
}

// A WININIT.INI far larger than the memory left: the edit goes line by line and
// succeeds, and reading the entries back gives none instead of failing the program. A single line
// larger than that memory fails the edit cleanly instead: 0, WININIT.INI unchanged and no temporary
// file left, here or in the Windows directory.
TEST_F(Reboot, WininitLargerThanTheMemoryLeft) {
    ON_WINDOWS_95_FAMILY();
    // 8 MiB for everything a call allocates while the address space is squeezed.
    constexpr size_t kLeft = 8 << 20;
    std::string entries;
    // One entry is 16 characters of "NUL=C:\OLD\00000", 480 of filler and 6 of ".DLL" with its
    // line end: 502 bytes, and 40000 of them make 20,080,000, more than twice kLeft. Each single
    // line stays small, so an edit that holds one line at a time has room.
    const std::string filler(480, 'F');
    for (int i = 0; i < 40000; ++i) { // 20 MB of entries
        char line[32];
        std::snprintf(line, sizeof line, "NUL=C:\\OLD\\%05d", i);
        entries += line + filler + ".DLL\r\n";
    }
    const std::vector<std::string> windowsBefore = WindowsDirWithoutWininit();
    {
        test::WriteFileBytes(WininitPath(), "[boot]\r\nx=1\r\n[rename]\r\n" + entries);
        test::TempDir dir;
        const std::string destination = dir / "A.DLL";
        test::WriteFileBytes(destination, "in use");
        // All three start with values that the checks below reject, so none of them can pass
        // without the calls.
        int result = 0;
        size_t pendingRead = 1;
        DWORD pendingError = ERROR_SUCCESS;
        {
            // Lives just for the calls under test. The checks and the expected text, itself some
            // 20 MB, need the memory back and come after the block.
            install_test::AddressSpaceSqueeze squeeze(kLeft);
            ASSERT_TRUE(squeeze.IsSqueezed());
            result = ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str());
            // Reading the entries back for a log holds them all: that fails, but cleanly.
            pendingRead = ReadPendingFileOperations().size();
            // Read at once, before the end of the squeeze makes system calls that may change it.
            pendingError = GetLastError();
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(pendingRead, 0u);
        EXPECT_EQ(pendingError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        const std::string temporary = TemporaryIn(dir.Path());
        const std::string expected = "[boot]\r\nx=1\r\n\r\n[rename]\r\n" + entries +
                                     "NUL=" + destination + "\r\n" + destination + "=" + temporary +
                                     "\r\n";
        const std::string after = Bytes(WininitPath());
        // Compared as a truth value, because EXPECT_EQ would print both texts of 20 MB on a
        // mismatch; the sizes have to do as a message.
        EXPECT_TRUE(after == expected) << after.size() << " bytes, expected " << expected.size();
    }
    {
        // One line of 16 MiB, twice kLeft, in a section that the edit has to copy: going line by
        // line does not help here.
        const std::string before =
            "[rename]\r\nNUL=C:\\A.DLL\r\n[other]\r\nlong=" + std::string(2 * kLeft, 'L') + "\r\n";
        test::WriteFileBytes(WininitPath(), before);
        test::TempDir dir;
        const std::string destination = dir / "A.DLL";
        test::WriteFileBytes(destination, "in use");
        // Starts at 1 because 0 is the result expected here.
        int result = 1;
        {
            install_test::AddressSpaceSqueeze squeeze(kLeft);
            ASSERT_TRUE(squeeze.IsSqueezed());
            result = ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str());
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Bytes(WininitPath()) == before) << "WININIT.INI changed";
        EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"A.DLL"});
    }
    EXPECT_EQ(WindowsDirWithoutWininit(), windowsBefore) << "temporary files left behind";
}

// ---- Windows NT: delayed moves ----

TEST_F(Reboot, DelayedMovesForAReplacement) {
    ON_WINDOWS_NT();
    // Present from the start, so that the last check can show that a replacement on Windows NT
    // leaves WININIT.INI alone.
    const std::string wininit = "[rename]\r\nNUL=C:\\OLD.DLL\r\n";
    test::WriteFileBytes(WininitPath(), wininit);
    test::TempDir dir;
    // A long name with a blank on purpose: delayed moves record the path as given, without the
    // short form that WININIT.INI needs.
    const std::string destination = dir / "in use.dll";
    test::WriteFileBytes(destination, "in use");
    EXPECT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str()), 1);
    const std::string temporary = TemporaryIn(dir.Path());
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(Bytes(temporary), Bytes(Fixture("fx1235")));
    // The system goes through the list in order, so the deletion must come first: the copy can
    // take the destination's name only when that is free.
    const MoveList expected = {{NtName(destination), ""}, {NtName(temporary), NtName(destination)}};
    EXPECT_EQ(PendingMoves(), expected);
    EXPECT_EQ(Bytes(WininitPath()), wininit);
}

TEST_F(Reboot, DelayedDeletion) {
    ON_WINDOWS_NT();
    test::TempDir dir;
    const std::string path = dir / "old library.dll";
    test::WriteFileBytes(path, "old");
    EXPECT_NE(DeleteFileOnReboot(path.c_str()), 0);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(PendingMoves(), (MoveList{{NtName(path), ""}}));
    EXPECT_FALSE(test::PathExists(WininitPath()));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(DeleteFileOnReboot((dir / std::string(300, 'd')).c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // The refused call added nothing and the earlier deletion is still the only entry.
    EXPECT_EQ(PendingMoves(), (MoveList{{NtName(path), ""}}));
}

// A plain TEST, since it only converts strings: it touches no store and runs under either
// identity.
TEST(DelayedMovePath, TakesOffTheFormsOfTheRecordedNames) {
    struct Case {
        const wchar_t* recorded;
        const char* path;
    };
    const Case cases[] = {
        {L"\\??\\C:\\W\\S\\A.DLL", "C:\\W\\S\\A.DLL"},
        {L"!\\??\\C:\\W\\S\\A.DLL", "C:\\W\\S\\A.DLL"},
        {L"\\??\\UNC\\server\\share\\a.dll", "\\\\server\\share\\a.dll"},
        {L"!\\??\\UNC\\server\\share\\a.dll", "\\\\server\\share\\a.dll"},
        {L"C:\\as it stands", "C:\\as it stands"},
        {L"\\??\\C:\\\x0416.dll", "C:\\?.dll"}, // outside the code page: no other name
        {L"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DelayedMovePath(c.recorded).Str(), c.path) << c.path;
    }
}

// Has the signature of MoveFileExA and is handed to ScheduleDelayedReplacement in its place. A
// null newName, a deletion, goes through to the system; a rename is refused. So the failure falls
// exactly between the two steps of a replacement.
BOOL WINAPI RefuseRenames(LPCSTR existing, LPCSTR newName, DWORD flags) {
    if (newName) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExA(existing, newName, flags);
}

// When the rename cannot be scheduled, the deletion scheduled before it is withdrawn:
// the next start must not delete the destination and leave nothing in its place.
TEST_F(Reboot, DelayedDeletionWithdrawnWhenTheRenameFails) {
    ON_WINDOWS_NT();
    test::TempDir dir;
    const std::string destination = dir / "in use.dll";
    const std::string temporary = dir / "12345";
    const std::string unrelated = dir / "unrelated.tmp";
    test::WriteFileBytes(destination, "in use");
    test::WriteFileBytes(temporary, "new");
    test::WriteFileBytes(unrelated, "to go");
    // Entries before and after that are not ours stay.
    ASSERT_TRUE(MoveFileExA(unrelated.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // The same entry that the failed replacement below adds for a moment. It checks that the
    // withdrawal removes one entry, not every deletion of this path.
    ASSERT_TRUE(MoveFileExA(destination.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    const MoveList before = PendingMoves();
    ASSERT_EQ(before.size(), 2u);

    // The list grows from two entries to three by the deletion, the rename is refused, and the
    // withdrawal brings it back to two.
    EXPECT_EQ(ScheduleDelayedReplacement(temporary.c_str(), destination.c_str(), RefuseRenames), 0);
    EXPECT_EQ(PendingMoves(), before); // only the deletion just scheduled went

    // Takes the remaining deletion of the destination and returns 1; the second call finds none
    // and returns 0.
    EXPECT_EQ(WithdrawDelayedDeletion(destination.c_str()), 1);
    EXPECT_EQ(PendingMoves(), (MoveList{{NtName(unrelated), ""}}));
    EXPECT_EQ(WithdrawDelayedDeletion(destination.c_str()), 0);

    // The real start is the proof: the unrelated file's deletion is carried out, the destination
    // survives.
    ASSERT_TRUE(install_test::RestartPrefix());
    EXPECT_FALSE(test::PathExists(unrelated)); // the start did run
    EXPECT_EQ(Bytes(destination), "in use");
}

// The dry run's SCHEDULE is what the install then does: the swap is registered.
TEST_F(Reboot, DryRunForetellsTheScheduledReplacement) {
    ON_WINDOWS_NT();
    test::TempDir dir;
    const std::string destination = dir / "held.dll";
    ASSERT_TRUE(CopyFileA(Fixture("fx1234a").c_str(), destination.c_str(), FALSE));
    const std::string source = Fixture("fx1235");
    // Shared for reading, so the versions can be compared, yet the file cannot be overwritten.
    // That is the case in which the decision has to be to schedule.
    install_test::HeldFile held(destination, true);
    ASSERT_TRUE(held.IsHeld());
    // The decision comes from the versions alone; PredictCopy then adds whether the copy could be
    // made now. Neither may leave a trace, which the next checks on the list and the directory
    // show.
    VersionedInstallDecision foretold = DecideVersionedInstall(source.c_str(), destination.c_str());
    PredictCopy(&foretold, source.c_str(), destination.c_str());
    EXPECT_EQ(foretold.action, VERSIONED_SCHEDULE);
    EXPECT_TRUE(PendingMoves().empty()) << "the dry run scheduled something";
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"held.dll"});

    int flag = 0;
    VersionedInstallDecision done;
    EXPECT_EQ(InstallFileByVersion(source.c_str(), destination.c_str(), &flag, &done), 1);
    EXPECT_EQ(done.action, VERSIONED_SCHEDULE);
    // The reason has to match as well as the action, so that what the dry run tells the user holds
    // for the install.
    EXPECT_EQ(done.reason, foretold.reason);
    EXPECT_TRUE(done.destinationInUse);
    EXPECT_EQ(flag, 1);
    // The deletion of the destination and the move of the copy.
    EXPECT_EQ(PendingMoves().size(), 2u);
}

TEST_F(Reboot, InUseInTheSameProcess) {
    ON_WINDOWS_NT();
    test::TempDir dir;
    const std::string destination = dir / "locked.dll";
    test::WriteFileBytes(destination, "in use");
    // The lock belongs to the test's own process here, unlike that of HeldFile, which another
    // process holds.
    test::LockedFile lock(destination);
    ASSERT_TRUE(lock.IsLocked());
    int flag = 0;
    EXPECT_EQ(InstallFile(Fixture("fx1235").c_str(), destination.c_str(), INSTALL_ALWAYS, &flag),
              1);
    EXPECT_EQ(flag, 1);
    const MoveList moves = PendingMoves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (std::pair<std::string, std::string>{NtName(destination), ""}));
    // Only the target of the move is checked, as the copy's name is drawn at run time.
    EXPECT_EQ(moves[1].second, NtName(destination));
}

TEST_F(Reboot, InUseButUpToDateSchedulesNothing) {
    ON_WINDOWS_NT();
    test::TempDir dir;
    const std::string destination = dir / "current.dll";
    ASSERT_TRUE(CopyFileA(Fixture("fx1235").c_str(), destination.c_str(), FALSE));
    // In use as a loaded library is: others may read it, but not write it.
    install_test::HeldFile held(destination, true);
    ASSERT_TRUE(held.IsHeld());
    // Confirms the premise: the file really cannot be overwritten now. Otherwise the result 1 with
    // a clear flag could come from a copy that succeeded.
    ASSERT_FALSE(CopyFileA(Fixture("fx1234a").c_str(), destination.c_str(), FALSE));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    int flag = 0;
    // The destination is the newer fixture, so there is nothing to do: the call reports success
    // although the file is in use, and neither the flag nor the list changes.
    EXPECT_EQ(
        InstallFile(Fixture("fx1234a").c_str(), destination.c_str(), INSTALL_BY_VERSION, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(PendingMoves().empty());
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"current.dll"});
}

// ---- both families ----

// A file in use, replaced at the next start: the new file is in place after it, the
// temporary copy is gone and nothing else in the directory changed. Each identity runs
// its platform's row.
TEST_F(Reboot, ReplacementEndToEnd) {
    struct Row {
        const char* identity;
        int platform;
        const char* name; // of the destination
        const char* other;
        int mode;
        bool wininit; // the store: WININIT.INI, else the delayed moves
    };
    // The first row has short names and the second long ones, as each store allows. In both, the
    // destination sorts before the other file, which the comparison with the sorted listing relies
    // on.
    const Row rows[] = {
        {"win95", VER_PLATFORM_WIN32_WINDOWS, "ODBC.DLL", "OTHER.TXT", INSTALL_ALWAYS, true},
        {"", VER_PLATFORM_WIN32_NT, "odbc library.dll", "other.txt", INSTALL_BY_VERSION, false},
    };
    // Counts the rows that ran. An identity that matches none of them would otherwise pass without
    // testing anything.
    int ran = 0;
    for (const Row& row : rows) {
        if (test::WineIdentity() != row.identity) {
            continue;
        }
        ++ran;
        SCOPED_TRACE(row.name);
        ASSERT_EQ(GetPlatformId(), row.platform);
        test::TempDir dir;
        const std::string destination = dir / row.name;
        ASSERT_TRUE(CopyFileA(Fixture("fx1234a").c_str(), destination.c_str(), FALSE));
        test::WriteFileBytes(dir / row.other, "other");
        const std::string source = Fixture("fx1235");
        int flag = 0;
        {
            // Held without any sharing until the end of this block. It has to be let go before the
            // restart, which could not replace the file otherwise.
            install_test::HeldFile held(destination);
            ASSERT_TRUE(held.IsHeld());
            ASSERT_FALSE(CopyFileA(source.c_str(), destination.c_str(), FALSE));
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(InstallFile(source.c_str(), destination.c_str(), row.mode, &flag), 1);
            EXPECT_EQ(flag, 1);
        }
        const std::string temporary = TemporaryIn(dir.Path());
        ASSERT_FALSE(temporary.empty());
        EXPECT_EQ(Bytes(destination), Bytes(Fixture("fx1234a"))); // not yet
        // Exactly one store is used: with wininit true the file exists and the list is empty, with
        // false it is the other way round.
        ASSERT_EQ(test::PathExists(WininitPath()), row.wininit);
        EXPECT_EQ(PendingMoves().empty(), row.wininit);

        ASSERT_TRUE(install_test::RestartPrefix());
        EXPECT_EQ(Bytes(destination), Bytes(source));
        EXPECT_FALSE(test::PathExists(temporary));
        // The copy was moved, not copied, so just the two original names remain.
        EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{row.name, row.other}));
        EXPECT_EQ(Bytes(dir / row.other), "other");
        EXPECT_FALSE(test::PathExists(WininitPath())); // carried out (and kept as wininit.bak)
        EXPECT_TRUE(PendingMoves().empty());
    }
    EXPECT_EQ(ran, 1) << "identity [" << test::WineIdentity() << "]";
}

// Nothing is scheduled when there is nothing to schedule with: no free name, no
// source, paths too long for the system.
TEST_F(Reboot, NothingScheduledWhenTheCopyCannotBeMade) {
    // Runs under both identities, because the failures come before either store is written.
    const std::string identity = test::WineIdentity();
    ASSERT_TRUE(identity.empty() || identity == "win95") << identity;
    ASSERT_EQ(GetPlatformId(), identity.empty() ? 2 : 1);
    test::TempDir dir;
    const std::string destination = dir / "A.DLL";
    test::WriteFileBytes(destination, "in use");
    const std::string longName = std::string(300, 'x') + ".dll";
    struct Row {
        const char* name;
        std::string source;
        std::string destination;
        DWORD error;
    };
    // Each row has its own error, so a call that failed for another reason than the one named
    // would show.
    const Row rows[] = {
        {"missing source", dir / "missing.dll", destination, ERROR_FILE_NOT_FOUND},
        {"long destination", Fixture("fx1235"), dir / longName, ERROR_FILENAME_EXCED_RANGE},
        {"long source", dir / longName, destination, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(ReplaceFileOnReboot(row.source.c_str(), row.destination.c_str()), 0);
        EXPECT_EQ(GetLastError(), row.error);
    }
    // Every name that MakeUniqueName draws this second is taken.
    std::vector<std::string> taken;
    bool tried = false;
    // The names depend on the second in which the call draws them. An attempt counts only when the
    // clock has not moved on, hence up to five of them.
    for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
        // The names of an earlier attempt belong to another second and would spoil the count at
        // the end.
        for (const std::string& name : taken) {
            DeleteFileA(name.c_str());
        }
        const time_t second = install_test::NextSecond();
        // The call draws the same names from the same seed, so it finds its candidates taken.
        taken = install_test::TakeCandidates(dir.Path(), second, 100);
        SetLastError(0xDEADBEEF);
        const int result = ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str());
        // Saved before anything else runs, as later calls may change it.
        const DWORD error = GetLastError();
        // Still the same second after the call, so the seed was the expected one throughout.
        // Otherwise the result proves nothing and the loop tries again.
        if (time(nullptr) == second) {
            EXPECT_EQ(result, 0) << "no free name";
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_EXISTS));
            tried = true;
        } else if (result) {
            SetUp(); // a new second had a free name: undo what it scheduled
            // SetUp() clears only the stores. The temporary copy of the unexpected success is the
            // one file that is neither A.DLL nor a taken name, and it goes here.
            for (const std::string& name : ListDirectory(dir.Path())) {
                if (name != "A.DLL" &&
                    std::find(taken.begin(), taken.end(), dir / name) == taken.end()) {
                    DeleteFileA((dir / name).c_str());
                }
            }
        }
    }
    EXPECT_TRUE(tried) << "no attempt stayed within one second";
    // The draws may repeat a number, so the files on disk are the distinct names, plus 1 for
    // A.DLL.
    std::set<std::string> distinct(taken.begin(), taken.end());
    EXPECT_FALSE(test::PathExists(WininitPath()));
    EXPECT_TRUE(PendingMoves().empty());
    EXPECT_EQ(Bytes(destination), "in use");
    EXPECT_EQ(ListDirectory(dir.Path()).size(), distinct.size() + 1);
}

} // namespace

namespace {

using install_test::Operations;

// What waits for the next start reads back as operations on each destination, on either
// platform; a long path finds the entries that WININIT.INI holds in its short form.
TEST_F(Reboot, PendingOperationsReadBack) {
    // Runs under either identity; the platform decides only in which form the paths are expected.
    const bool wininit = GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS;
    test::TempDir dir;
    const std::string folder = dir / "Long Directory Name";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string destination = folder + "\\Destination library.dll";
    const std::string other = dir / "OTHER.DLL";
    test::WriteFileBytes(destination, "in use");
    test::WriteFileBytes(other, "old");
    ASSERT_EQ(ReplaceFileOnReboot(Fixture("fx1235").c_str(), destination.c_str()), 1);
    ASSERT_NE(DeleteFileOnReboot(other.c_str()), 0);
    const std::string temporary = TemporaryIn(folder);
    ASSERT_FALSE(temporary.empty());
    // What the store holds: the short form in WININIT.INI, the path as given in the delayed moves.
    const std::string written = wininit ? ShortPath(destination) : destination;
    const std::string writtenTemporary = wininit ? ShortPath(temporary) : temporary;

    const std::vector<PendingFileOperation> operations = ReadPendingFileOperations();
    // A replacement reads back as two operations, deletion then move, and the entries keep the
    // order in which they were scheduled.
    EXPECT_EQ(Operations(operations), written + " <- (deleted)\n" + written + " <- " +
                                          writtenTemporary + "\n" + other + " <- (deleted)\n");
    // Asked with the long path on both platforms. Under Windows 95 it has to match the entries
    // written short, and the deletion of the other file must not be among them.
    EXPECT_EQ(Operations(PendingOperationsOn(operations, destination.c_str())),
              written + " <- (deleted)\n" + written + " <- " + writtenTemporary + "\n");
    EXPECT_EQ(Operations(PendingOperationsOn(operations, other.c_str())),
              other + " <- (deleted)\n");
    // A path without entries gives an empty list, not an error.
    EXPECT_EQ(Operations(PendingOperationsOn(operations, (dir / "NONE.DLL").c_str())), "");
}

} // namespace
