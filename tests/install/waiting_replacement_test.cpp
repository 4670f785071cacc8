// A versioned install that finds what an earlier one left waiting for the next start of
// Windows (WININIT.INI under the win95 identity, the delayed moves under the default
// one): the dry run foretells it and changes nothing, the install takes off what must
// give way, and the restart ("wineboot -r") shows what the destination holds at the end.
#include "setup/install/file_install.h"
#include "setup/install/install_decision.h"
#include "setup/install/pending_operations.h"
#include "setup/install/reboot_replace.h"
#include "setup/install/wininit.h"
#include "setup/system/windows_version.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using install_test::Fixture;
using install_test::ListDirectory;
using install_test::Operations;
using install_test::TemporaryIn;
using install_test::WininitPath;

const char kV1[] = "fx1234a"; // 1.2.3.4
const char kV2[] = "fx1235";  // 1.2.3.5
const char kV3[] = "fxhigh";  // 40000.0.0.1

std::string Bytes(const std::string& path) {
    return test::ReadFileBytes(path);
}

// Whether path holds the fixture library's bytes; a failure tells which version it holds.
::testing::AssertionResult Holds(const std::string& path, const char* fixture) {
    // The whole contents are compared because the version alone does not identify a fixture:
    // fx1234a and fx1234c share a version but differ in size. The version read below serves only
    // the failure message.
    if (Bytes(path) == Bytes(Fixture(fixture))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << path << " holds version [" << ReadFileVersion(path.c_str()).text.Str() << "], not "
           << fixture;
}

// Both stores as bytes, for a comparison before and after.
std::string Stores() {
    // A missing WININIT.INI is written as "(none)", so that creating an empty file also counts as
    // a change. Both stores are included under either identity, so a write to the wrong one shows
    // up too.
    const std::string wininit =
        test::PathExists(WininitPath()) ? Bytes(WininitPath()) : std::string("(none)");
    return "WININIT.INI: " + wininit + "\ndelayed moves: " + install_test::PendingMovesBytes();
}

// Each test starts with nothing waiting; what was there comes back afterwards.
class Waiting : public ::testing::Test {
  protected:
    void SetUp() override { install_test::ClearRebootState(); }

    // As a member, the guard is constructed before SetUp runs, so it exists before
    // ClearRebootState empties the stores. Created after the clearing, it would have nothing left
    // to bring back.
    install_test::RebootStateGuard m_guard;
};

// As an earlier run leaves it: the destination is held open, so the copy of version is
// scheduled to replace it at the next start. Fail()s when it is not.
void LeaveWaiting(const std::string& version, const std::string& destination) {
    // The hold lasts only for this function. On return the destination is free again, so whether
    // the second install finds it in use depends solely on the caller.
    install_test::HeldFile held(destination);
    int flag = 0;
    if (!held.IsHeld() ||
        !InstallFile(Fixture(version).c_str(), destination.c_str(), INSTALL_ALWAYS, &flag)) {
        test::Fail("%s could not be left waiting for %s", version.c_str(), destination.c_str());
    }
}

void DeleteAtTheNextStart(const std::string& path) {
    if (!DeleteFileOnReboot(path.c_str())) {
        test::Fail("the deletion of %s could not be scheduled", path.c_str());
    }
}

// The move of from onto to at the next start, as another program leaves it: a delayed
// move under the default identity, a WININIT.INI line under win95 (in 8.3 forms; to
// need not exist). Fail()s when it cannot be left.
void MoveAtTheNextStart(const std::string& from, const std::string& to) {
    if (test::WineIdentity() != "win95") {
        if (!MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
            test::Fail("the move of %s to %s could not be scheduled", from.c_str(), to.c_str());
        }
        return;
    }
    const size_t slash = to.find_last_of('\\');
    const std::string target = test::ShortPath(to.substr(0, slash)) + to.substr(slash);
    if (!AddWininitEntries({{target.c_str(), test::ShortPath(from).c_str()}})) {
        test::Fail("the move of %s to %s could not be written", from.c_str(), to.c_str());
    }
}

// A directory whose A.DLL holds version 1 and has something waiting for it: the copy
// of a version, or (waiting null) its deletion. Around it wait the deletions of two
// other files of the directory, one scheduled before and one after; nothing else waits.
struct Scenario {
    explicit Scenario(const char* waiting) {
        // SetUp clears the stores once per test, but a test builds one Scenario after another, so
        // each has to start from empty stores itself.
        install_test::ClearRebootState(); // nothing else waits
        test::WriteFileBytes(dir / "OTHER.TXT", "other");
        test::WriteFileBytes(dir / "GONE1.TMP", "gone");
        test::WriteFileBytes(dir / "GONE2.TMP", "gone");
        if (!CopyFileA(Fixture(kV1).c_str(), destination.c_str(), FALSE)) {
            test::Fail("no installed file");
        }
        // The order of scheduling matters: GONE1.TMP goes in first and GONE2.TMP last, so whatever
        // concerns the destination lies between them. That shows whether a withdrawal leaves the
        // neighbours on both sides alone.
        DeleteAtTheNextStart(dir / "GONE1.TMP");
        if (waiting) {
            LeaveWaiting(waiting, destination);
            earlierCopy = TemporaryIn(dir.Path());
        } else {
            DeleteAtTheNextStart(destination);
        }
        DeleteAtTheNextStart(dir / "GONE2.TMP");
        unrelated = ReadPendingFileOperations();
        // Keeps the first and last entries and drops those between. With a waiting copy, four
        // entries (GONE1, two for A.DLL, GONE2) become two; with a waiting deletion, three become
        // two. The list must hold at least two entries, or the range would be invalid.
        unrelated.erase(unrelated.begin() + 1, unrelated.end() - 1);
    }

    test::TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are initialised in the
    // order of declaration, before the constructor's body uses either.
    const std::string destination = dir / "A.DLL";
    std::string earlierCopy;                     // empty for a waiting deletion
    std::vector<PendingFileOperation> unrelated; // the two deletions of other files
};

// Under both identities: the second install's decision, foretold by a dry run, what it
// does (through InstallFileByVersion and through InstallFile) and what the destination
// holds after the restart.
TEST_F(Waiting, TheSecondInstallTakesWhatWaitsIntoAccount) {
    struct Row {
        const char* name;
        const char* waiting; // nullptr: a deletion
        const char* source;
        bool inUse; // during the second install
        VersionedAction action;
        VersionedReason reason;
        const char* after; // what the destination holds after the restart
    };
    const Row rows[] = {
        {"older waiting", kV2, kV3, false, VERSIONED_COPY, VERSIONED_WAITING_OLDER, kV3},
        {"older waiting, in use", kV2, kV3, true, VERSIONED_SCHEDULE, VERSIONED_WAITING_OLDER, kV3},
        {"waiting without a version", "fxnone", kV2, false, VERSIONED_COPY, VERSIONED_WAITING_OLDER,
         kV2},
        {"newer waiting", kV3, kV2, false, VERSIONED_KEEP_WAITING, VERSIONED_WAITING_NOT_OLDER,
         kV3},
        {"newer waiting, in use", kV3, kV2, true, VERSIONED_KEEP_WAITING,
         VERSIONED_WAITING_NOT_OLDER, kV3},
        {"the same waiting", kV2, kV2, false, VERSIONED_KEEP_WAITING, VERSIONED_WAITING_NOT_OLDER,
         kV2},
        {"the same version waiting, another size", "fx1234c", kV1, false, VERSIONED_KEEP_WAITING,
         VERSIONED_WAITING_NOT_OLDER, "fx1234c"},
        {"deletion waiting", nullptr, kV2, false, VERSIONED_COPY, VERSIONED_WAITING_DELETION, kV2},
        {"deletion waiting, in use", nullptr, kV2, true, VERSIONED_SCHEDULE,
         VERSIONED_WAITING_DELETION, kV2},
    };
    for (const Row& row : rows) {
        // The restart at the end carries out what waits and so uses up the scenario. Each way of
        // installing therefore gets a new one.
        for (const bool viaInstallFile : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (viaInstallFile ? ", InstallFile" : ""));
            Scenario s(row.waiting);
            const std::string source = Fixture(row.source);
            // True for both VERSIONED_COPY and VERSIONED_SCHEDULE: whether the source goes in now
            // or at the restart, the earlier operations on the destination must go first, or they
            // would undo it.
            const bool withdrawn = row.action != VERSIONED_KEEP_WAITING;
            std::unique_ptr<install_test::HeldFile> held;
            if (row.inUse) {
                held.reset(new install_test::HeldFile(s.destination, true));
                ASSERT_TRUE(held->IsHeld());
            }

            // Taken after the destination is held and before the dry run. The same snapshot serves
            // twice: the dry run must leave it unchanged, and so must the install itself when the
            // waiting copy is kept.
            const std::string storesBefore = Stores();
            const std::vector<std::string> filesBefore = ListDirectory(s.dir.Path());
            VersionedInstallDecision foretold =
                DecideVersionedInstall(source.c_str(), s.destination.c_str());
            // PredictCopy receives the decision by pointer and may still change it, so the action
            // and reason are checked only after both calls. InstallFileByVersion is later held to
            // the same result.
            PredictCopy(&foretold, source.c_str(), s.destination.c_str());
            EXPECT_EQ(Stores(), storesBefore) << "the dry run changed what waits";
            EXPECT_EQ(ListDirectory(s.dir.Path()), filesBefore);
            EXPECT_EQ(foretold.action, row.action) << VersionedActionName(foretold.action);
            EXPECT_EQ(foretold.reason, row.reason) << VersionedReasonText(foretold.reason);
            // A waiting copy takes two entries on the destination, the second of which names the
            // copy; a waiting deletion takes one. The two GONE files must not be counted.
            EXPECT_EQ(foretold.waiting.size(), row.waiting ? 2u : 1u);
            EXPECT_EQ(foretold.withdrawWaiting, withdrawn);
            if (row.waiting) {
                EXPECT_EQ(std::string(foretold.waitingFile.text),
                          std::string(ReadFileVersion(Fixture(row.waiting).c_str()).text));
            }

            int flag = 0;
            if (viaInstallFile) {
                EXPECT_EQ(
                    InstallFile(source.c_str(), s.destination.c_str(), INSTALL_BY_VERSION, &flag),
                    1);
            } else {
                VersionedInstallDecision done;
                EXPECT_EQ(InstallFileByVersion(source.c_str(), s.destination.c_str(), &flag, &done),
                          1);
                EXPECT_EQ(done.action, foretold.action) << VersionedActionName(done.action);
                EXPECT_EQ(done.reason, foretold.reason) << VersionedReasonText(done.reason);
                EXPECT_EQ(done.withdrawWaiting, withdrawn);
            }
            // The flag stays 0 only when the source is in place at once. It is 1 for a scheduled
            // copy and also for a kept one, because in both cases the destination gets its final
            // contents only at the restart.
            EXPECT_EQ(flag, row.action == VERSIONED_COPY ? 0 : 1);
            // The hold has to end before the restart below, since an open destination could not be
            // replaced.
            held.reset();

            // Before the restart: only the operations on the destination changed.
            const std::vector<PendingFileOperation> now = ReadPendingFileOperations();
            if (!withdrawn) {
                EXPECT_EQ(Stores(), storesBefore);
                EXPECT_EQ(ListDirectory(s.dir.Path()), filesBefore);
            } else {
                EXPECT_FALSE(!s.earlierCopy.empty() && test::PathExists(s.earlierCopy))
                    << "the earlier copy is left";
                // The new operations are expected at the end, not in the place of the withdrawn
                // ones: GONE1, GONE2, then the two for A.DLL. After an immediate copy only the two
                // deletions remain.
                std::vector<PendingFileOperation> expected = s.unrelated;
                if (row.action == VERSIONED_SCHEDULE) {
                    // The earlier copy was just seen to be gone, so the temporary file found here
                    // is the one the second install made.
                    const std::string copy = TemporaryIn(s.dir.Path());
                    ASSERT_FALSE(copy.empty());
                    EXPECT_TRUE(Holds(copy, row.source));
                    const std::vector<PendingFileOperation> scheduled =
                        PendingOperationsOn(now, s.destination.c_str());
                    ASSERT_EQ(scheduled.size(), 2u) << Operations(now);
                    EXPECT_STRCASEEQ(static_cast<const char*>(scheduled[1].newFile), copy.c_str());
                    expected.insert(expected.end(), scheduled.begin(), scheduled.end());
                } else {
                    EXPECT_TRUE(Holds(s.destination, row.source));
                }
                EXPECT_EQ(Operations(now), Operations(expected));
            }

            ASSERT_TRUE(install_test::RestartPrefix());
            EXPECT_TRUE(Holds(s.destination, row.after));
            // GONE1.TMP and GONE2.TMP must be missing here, which shows that their deletions
            // survived the edit of the store. In the deletion rows, the presence of A.DLL shows
            // that its own deletion did not.
            EXPECT_EQ(ListDirectory(s.dir.Path()), (std::vector<std::string>{"A.DLL", "OTHER.TXT"}))
                << "a temporary copy is left, or an unrelated deletion was not carried out";
            EXPECT_TRUE(ReadPendingFileOperations().empty());
        }
    }
}

// Widens char by char without a code page, so it is right only for ASCII paths.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The forms in which a store may name the destination: each finds the waiting
// replacement, and the install takes it off, with nothing else.
TEST_F(Waiting, EveryFormOfTheDestinationIsFound) {
    const bool wininit = test::WineIdentity() == "win95";
    ASSERT_EQ(GetPlatformId(), wininit ? 1 : 2);
    enum Form { kAsTheLibraryWrites, kReplaceExisting, kShortPath, kWithoutNtPrefix, kOtherCase };
    struct Row {
        const char* name;
        Form form;
        bool wininit; // the row of the win95 identity, else of the default one
    };
    const Row rows[] = {
        {"WININIT.INI: the short form of a long name", kAsTheLibraryWrites, true},
        {"WININIT.INI: as given, in other case", kOtherCase, true},
        {"delayed moves: \\??\\ and !", kReplaceExisting, false},
        {"delayed moves: the short path", kShortPath, false},
        {"delayed moves: no \\??\\", kWithoutNtPrefix, false},
    };
    for (const Row& row : rows) {
        if (row.wininit != wininit) {
            continue;
        }
        SCOPED_TRACE(row.name);
        install_test::ClearRebootState();
        test::TempDir dir;
        const std::string folder = dir / "Long Folder Name";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string destination =
            folder + "\\" + (row.form == kOtherCase ? "A.DLL" : "Long Library Name.dll");
        const std::string earlier = folder + "\\12345";
        const std::string unrelated = dir / "GONE.TMP";
        ASSERT_TRUE(CopyFileA(Fixture(kV1).c_str(), destination.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(Fixture(kV2).c_str(), earlier.c_str(), FALSE));
        test::WriteFileBytes(unrelated, "gone");
        DeleteAtTheNextStart(unrelated);
        switch (row.form) {
        case kAsTheLibraryWrites:
            DeleteFileA(earlier.c_str());
            LeaveWaiting(kV2, destination);
            break;
        case kOtherCase: {
            std::string lower = test::ShortPath(destination);
            for (char& c : lower) {
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
            test::WriteFileBytes(WininitPath(), Bytes(WininitPath()) + "nul=" + lower + "\r\n" +
                                                    lower + "=" + earlier + "\r\n");
            break;
        }
        case kReplaceExisting:
            ASSERT_TRUE(MoveFileExA(earlier.c_str(), destination.c_str(),
                                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
            ASSERT_EQ(install_test::PendingMoves().back().second, "!\\??\\" + destination);
            break;
        case kShortPath:
            ASSERT_TRUE(MoveFileExA(earlier.c_str(), test::ShortPath(destination).c_str(),
                                    MOVEFILE_DELAY_UNTIL_REBOOT));
            break;
        case kWithoutNtPrefix: {
            std::vector<DelayedMove> moves;
            ASSERT_TRUE(ReadDelayedMoves(moves));
            moves.push_back({Wide(earlier), Wide(destination)});
            ASSERT_TRUE(WriteDelayedMoves(moves));
            break;
        }
        }
        const std::string copy = TemporaryIn(folder);
        ASSERT_FALSE(copy.empty());
        const std::vector<PendingFileOperation> before = ReadPendingFileOperations();
        ASSERT_EQ(before.size(),
                  row.form == kOtherCase || row.form == kAsTheLibraryWrites ? 3u : 2u)
            << Operations(before);

        const VersionedInstallDecision foretold =
            DecideVersionedInstall(Fixture(kV3).c_str(), destination.c_str());
        EXPECT_EQ(foretold.reason, VERSIONED_WAITING_OLDER) << VersionedReasonText(foretold.reason);
        EXPECT_EQ(Operations(foretold.waiting), Operations({before.begin() + 1, before.end()}));
        int flag = 0;
        EXPECT_EQ(InstallFile(Fixture(kV3).c_str(), destination.c_str(), INSTALL_BY_VERSION, &flag),
                  1);
        EXPECT_TRUE(Holds(destination, kV3));
        EXPECT_EQ(Operations(ReadPendingFileOperations()), Operations({before[0]}));
        EXPECT_FALSE(test::PathExists(copy)) << "the earlier copy is left";
    }
}

// An edit of the store that fails, or a store that cannot be read: the source is not
// installed, the install says why, and what waited stays as it was.
TEST_F(Waiting, AStoreThatCannotBeEditedStopsTheInstall) {
    const bool wininit = test::WineIdentity() == "win95";
    ASSERT_EQ(GetPlatformId(), wininit ? 1 : 2);
    enum Trouble { kReadOnly, kHeldOpen, kNoListOfPairs };
    struct Row {
        const char* name;
        Trouble trouble;
        bool wininit;
        DWORD error;
        bool withdrawFailed; // else the store could not even be read
    };
    const Row rows[] = {
        {"WININIT.INI read-only", kReadOnly, true, ERROR_ACCESS_DENIED, true},
        {"WININIT.INI held open", kHeldOpen, true, ERROR_SHARING_VIOLATION, false},
        {"a delayed-move list that is no list of pairs", kNoListOfPairs, false, ERROR_INVALID_DATA,
         false},
    };
    for (const Row& row : rows) {
        if (row.wininit != wininit) {
            continue;
        }
        SCOPED_TRACE(row.name);
        Scenario s(kV2);
        // Read before the trouble starts, because WININIT.INI may be unreadable once it is held
        // open. The registry case changes the store itself and takes the snapshot again.
        std::string storesBefore = Stores();
        std::unique_ptr<install_test::HeldFile> held;
        if (row.trouble == kReadOnly) {
            ASSERT_TRUE(SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_READONLY));
        } else if (row.trouble == kHeldOpen) {
            held.reset(new install_test::HeldFile(WininitPath()));
            ASSERT_TRUE(held->IsHeld());
        } else {
            std::vector<DelayedMove> moves;
            ASSERT_TRUE(ReadDelayedMoves(moves));
            std::wstring data;
            for (const DelayedMove& move : moves) {
                // Each move is two null-terminated strings, and an empty newName, which means a
                // deletion, still adds its null. Without it the following strings would pair up
                // wrongly.
                data += move.existing + L'\0' + move.newName + L'\0';
            }
            // One string without a partner makes the count odd. The null is built with a count
            // because a literal holding only a null would append nothing.
            data += L"\\??\\C:\\dangling" + std::wstring(1, L'\0');
            ScopedRegKey key;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                    L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                                    KEY_SET_VALUE, key.Receive()),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueExW(key.Get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                                     reinterpret_cast<const BYTE*>(data.data()),
                                     static_cast<DWORD>(data.size() * sizeof(wchar_t))),
                      ERROR_SUCCESS);
            storesBefore = Stores();
        }
        const std::vector<std::string> filesBefore = ListDirectory(s.dir.Path());

        VersionedInstallDecision foretold =
            DecideVersionedInstall(Fixture(kV3).c_str(), s.destination.c_str());
        PredictCopy(&foretold, Fixture(kV3).c_str(), s.destination.c_str());
        // The dry run only reads, so a read-only WININIT.INI does not stop it and it foretells a
        // copy; the failure comes when the install tries to withdraw. A store that cannot be read
        // already fails the decision.
        EXPECT_EQ(foretold.action, row.withdrawFailed ? VERSIONED_COPY : VERSIONED_FAIL)
            << VersionedActionName(foretold.action);
        int flag = 0;
        VersionedInstallDecision done;
        // A value no row expects, so an error code left over from an earlier call cannot pass for
        // the one the install must set.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(InstallFileByVersion(Fixture(kV3).c_str(), s.destination.c_str(), &flag, &done),
                  0);
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(done.action, VERSIONED_FAIL) << VersionedActionName(done.action);
        EXPECT_EQ(done.error, row.error);
        EXPECT_EQ(done.withdrawFailed, row.withdrawFailed);
        EXPECT_FALSE(done.withdrawWaiting);
        EXPECT_EQ(flag, 0);
        held.reset();
        // The attribute and the hold must be gone before Stores reads the file again, and before
        // the next row or the guard resets it. Under the default identity the file may not exist,
        // so the result is not checked.
        SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(Stores(), storesBefore);
        EXPECT_EQ(ListDirectory(s.dir.Path()), filesBefore);
        EXPECT_TRUE(Holds(s.destination, kV1));
    }
}

// A waiting move of the destination away would take the installed file with it at the
// restart: the install is scheduled behind the move, and both files are where they
// belong afterwards. In the second row the move puts A.DLL onto B.DLL, which is
// installed next: for B.DLL the move is a waiting replacement by A.DLL's old file.
TEST_F(Waiting, AMoveOfTheDestinationAwayIsWaitedFor) {
    struct Row {
        const char* name;
        bool ontoInstalledFile; // the move goes onto B.DLL, which is installed next
        const char* sourceB;    // of B.DLL
        VersionedAction actionB;
        const char* afterB; // what B.DLL (or ASIDE.DLL) holds after the restart
    };
    const Row rows[] = {
        {"moved aside", false, nullptr, VERSIONED_LEAVE, kV1},
        {"moved onto another installed file, an older one waiting for it", true, kV1,
         VERSIONED_KEEP_WAITING, kV1},
        {"moved onto another installed file, a newer source for it", true, kV3, VERSIONED_COPY,
         kV3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        install_test::ClearRebootState();
        test::TempDir dir;
        const std::string a = dir / "A.DLL";
        const std::string b = dir / (row.ontoInstalledFile ? "B.DLL" : "ASIDE.DLL");
        ASSERT_TRUE(CopyFileA(Fixture(kV1).c_str(), a.c_str(), FALSE));
        if (row.ontoInstalledFile) {
            ASSERT_TRUE(CopyFileA(Fixture(kV2).c_str(), b.c_str(), FALSE));
        }
        MoveAtTheNextStart(a, b);
        const std::vector<PendingFileOperation> before = ReadPendingFileOperations();
        ASSERT_EQ(before.size(), 1u) << Operations(before);

        VersionedInstallDecision foretold = DecideVersionedInstall(Fixture(kV2).c_str(), a.c_str());
        PredictCopy(&foretold, Fixture(kV2).c_str(), a.c_str());
        EXPECT_EQ(foretold.action, VERSIONED_SCHEDULE) << VersionedActionName(foretold.action);
        EXPECT_EQ(foretold.reason, VERSIONED_WAITING_MOVE) << VersionedReasonText(foretold.reason);
        EXPECT_EQ(Operations(foretold.waiting), Operations(before));
        EXPECT_FALSE(foretold.withdrawWaiting);
        int flag = 0;
        VersionedInstallDecision done;
        EXPECT_EQ(InstallFileByVersion(Fixture(kV2).c_str(), a.c_str(), &flag, &done), 1);
        EXPECT_EQ(done.action, VERSIONED_SCHEDULE) << VersionedActionName(done.action);
        EXPECT_EQ(flag, 1);
        EXPECT_TRUE(Holds(a, kV1)) << "installed before the move";
        const std::string copy = TemporaryIn(dir.Path());
        ASSERT_FALSE(copy.empty());
        const std::vector<PendingFileOperation> now = ReadPendingFileOperations();
        ASSERT_EQ(now.size(), 3u) << Operations(now);
        EXPECT_EQ(Operations({now[0]}), Operations(before)) << "the move is not first";
        EXPECT_STRCASEEQ(static_cast<const char*>(now[2].newFile),
                         test::WineIdentity() == "win95" ? test::ShortPath(copy).c_str()
                                                         : copy.c_str());

        if (row.ontoInstalledFile) {
            const VersionedInstallDecision forB =
                DecideVersionedInstall(Fixture(row.sourceB).c_str(), b.c_str());
            EXPECT_EQ(forB.action, row.actionB) << VersionedActionName(forB.action);
            EXPECT_EQ(std::string(forB.waitingFile.text),
                      std::string(ReadFileVersion(Fixture(kV1).c_str()).text))
                << "the file that moves onto B.DLL is A.DLL's old one";
            flag = 0;
            EXPECT_EQ(
                InstallFile(Fixture(row.sourceB).c_str(), b.c_str(), INSTALL_BY_VERSION, &flag), 1);
            EXPECT_TRUE(test::PathExists(a)) << "A.DLL was deleted as a left-over copy";
        }

        ASSERT_TRUE(install_test::RestartPrefix());
        EXPECT_TRUE(Holds(a, kV2));
        EXPECT_TRUE(Holds(b, row.afterB));
        EXPECT_FALSE(test::PathExists(copy)) << "the copy is left";
        EXPECT_TRUE(ReadPendingFileOperations().empty());
    }
}

} // namespace
