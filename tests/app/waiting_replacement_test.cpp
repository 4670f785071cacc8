// tamrock meets what an earlier run (or another program) left waiting for the next start
// of Windows on a listed file: under the default identity in the delayed moves, under
// win95 in WININIT.INI. A dry run foretells the real run and leaves both stores as they
// were, byte for byte; the real run's log says what waited and what was done with it;
// the restart ("wineboot -r") shows what the file holds in the end.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::FixtureDll;
using apptest::Identify;
using apptest::LogLine;
using apptest::ParseLogLine;
using apptest::ReadLogLines;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kV1[] = "2.9.0.0";
const char kV2[] = "2.50.3904";
const char kV3[] = "3.0.28.22";

std::string WininitFile() {
    return test::WindowsDir() + "\\wininit.ini";
}

// WININIT.INI and PendingFileRenameOperations as bytes ("(none)" for either missing).
std::string Stores() {
    std::string stores =
        "WININIT.INI: " + (test::PathExists(WininitFile()) ? test::ReadFileBytes(WininitFile())
                                                           : std::string("(none)"));
    stores += "\ndelayed moves: ";
    ScopedRegKey key;
    DWORD size = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr,
                         &size) != ERROR_SUCCESS) {
        return stores + "(none)";
    }
    std::string data(size, '\0');
    RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(&data[0]), &size);
    return stores + data;
}

// The deletion of path at the next start, put where the identity's start looks for it.
void WaitingDeletion(const std::string& path, bool wininit) {
    if (wininit) {
        const std::string before =
            test::PathExists(WininitFile()) ? test::ReadFileBytes(WininitFile()) : "[rename]\r\n";
        test::WriteFileBytes(WininitFile(), before + "NUL=" + path + "\r\n");
    } else if (!MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        test::Fail("the deletion of %s could not be scheduled", path.c_str());
    }
}

// The first file line of a log.
LogLine FileLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const LogLine parsed = ParseLogLine(line);
        if (parsed.kind == "file") {
            return parsed;
        }
    }
    return LogLine();
}

// The file line of a run's log, reduced to what the decision says: the outcome and the
// items reason, pending, waiting-version and pending-action, in order.
std::string FileDecision(const std::vector<std::string>& lines) {
    const LogLine parsed = FileLine(lines);
    std::string decision = parsed.outcome;
    size_t start = 0;
    while (start < parsed.detail.size()) {
        size_t end = parsed.detail.find("; ", start);
        end = end == std::string::npos ? parsed.detail.size() : end;
        const std::string item = parsed.detail.substr(start, end - start);
        for (const char* name : {"reason=", "pending=", "waiting-version=", "pending-action="}) {
            if (item.compare(0, std::string(name).size(), name) == 0) {
                decision += "; " + item;
            }
        }
        start = end + 2;
    }
    return decision;
}

// Two runs on one listed file of the system directory that holds version 1: the first
// leaves something waiting for it (the copy of a version, while the file is held open;
// or, waiting null, its deletion), the second brings another version, first as a dry
// run and then for real.
TEST(WaitingReplacement, TheSecondRunTakesWhatWaitsIntoAccount) {
    apptest::PrefixFileGuard wininitGuard(test::WindowsDir(), "wininit.ini");
    apptest::PrefixFileGuard backupGuard(test::WindowsDir(), "wininit.bak");
    struct Row {
        const char* name;
        const char* waiting;  // the first run's version; nullptr: a deletion
        const char* source;   // the second run's
        bool inUse;           // during the second run
        const char* decision; // {T}: the copy the first run left
        DWORD exitCode;
        const char* after; // the file after the restart
    };
    const Row rows[] = {
        {"older waiting", kV2, kV3, false,
         "installed; reason=the file waiting for the next start is older or has no version; "
         "pending=delete; pending=replace by {T}; waiting-version=2.50.3904; "
         "pending-action=withdrawn",
         0, kV3},
        {"older waiting, in use", kV2, kV3, true,
         "scheduled; reason=the file waiting for the next start is older or has no version; "
         "pending=delete; pending=replace by {T}; waiting-version=2.50.3904; "
         "pending-action=withdrawn",
         3010, kV3},
        {"newer waiting", kV3, kV2, false,
         "waiting; reason=a file as new or newer waits for the next start; pending=delete; "
         "pending=replace by {T}; waiting-version=3.0.28.22; pending-action=kept",
         3010, kV3},
        {"newer waiting, in use", kV3, kV2, true,
         "waiting; reason=a file as new or newer waits for the next start; pending=delete; "
         "pending=replace by {T}; waiting-version=3.0.28.22; pending-action=kept",
         3010, kV3},
        {"deletion waiting", nullptr, kV2, false,
         "installed; reason=a deletion of the installed file waits for the next start; "
         "pending=delete; pending-action=withdrawn",
         0, kV2},
    };
    for (const char* identity : {"", "win95"}) {
        const bool wininit = *identity != '\0';
        std::unique_ptr<apptest::TamrockIdentity> version;
        if (wininit) {
            version.reset(new apptest::TamrockIdentity(identity));
        }
        for (const Row& row : rows) {
            const std::string label = std::string(row.name) + (wininit ? ", win95" : "");
            SCOPED_TRACE(label);
            ASSERT_TRUE(apptest::RestartWindows()); // nothing else waits
            TamrockSetup setup;
            test::TempDir first;
            test::TempDir second;
            test::TempDir scratch;
            const std::string name = apptest::UniqueShortName("dll");
            apptest::PrefixFileGuard installed(name);
            ASSERT_TRUE(installed.Install(FixtureDll(kV1)));
            setup.WriteFileList(name + "\n");
            const std::string unrelated = scratch / "GONE.TMP";
            test::WriteFileBytes(unrelated, "gone");
            WaitingDeletion(unrelated, wininit);

            std::string earlierCopy;
            if (row.waiting) {
                ASSERT_TRUE(Copy(FixtureDll(row.waiting), first / name));
                test::LockedFile inUse(installed.Path());
                ASSERT_TRUE(inUse.IsLocked());
                RunOptions run;
                run.tail =
                    first.Path() + "|||/SUPPRESSMSGBOXES /LOG=\"" + (scratch / "1.log") + "\"";
                ASSERT_TRUE(setup.Run(run).finished);
                earlierCopy = FileLine(ReadLogLines(scratch / "1.log")).Item("temporary");
                ASSERT_EQ(Identify(earlierCopy), std::string("fixture ") + row.waiting);
            } else {
                WaitingDeletion(installed.Path(), wininit);
            }
            std::string expected = row.decision;
            const size_t at = expected.find("{T}");
            if (at != std::string::npos) {
                expected.replace(at, 3, earlierCopy);
            }

            ASSERT_TRUE(Copy(FixtureDll(row.source), second / name));
            std::unique_ptr<test::LockedFile> inUse;
            if (row.inUse) {
                inUse.reset(new test::LockedFile(installed.Path()));
                ASSERT_TRUE(inUse->IsLocked());
            }
            const std::string storesBefore = Stores();
            TamrockRun dry;
            TamrockRun real;
            for (const char* kind : {"dry", "real"}) {
                RunOptions run;
                run.tail = second.Path() + "|||/SUPPRESSMSGBOXES /EXITCODES " +
                           (kind[0] == 'd' ? "/WHATIF " : "") + "/LOG=\"" +
                           (scratch / (std::string(kind) + ".log")) + "\"";
                (kind[0] == 'd' ? dry : real) = setup.Run(run);
                if (kind[0] == 'd') {
                    EXPECT_EQ(Stores(), storesBefore) << "the dry run changed what waits";
                    if (!row.inUse) { // else this process cannot read it
                        EXPECT_EQ(Identify(installed.Path()), std::string("fixture ") + kV1);
                    }
                }
            }
            inUse.reset();
            ASSERT_TRUE(dry.finished && real.finished);
            EXPECT_EQ(FileDecision(ReadLogLines(scratch / "dry.log")), expected) << "dry run";
            EXPECT_EQ(FileDecision(ReadLogLines(scratch / "real.log")), expected) << "real run";
            EXPECT_EQ(dry.exitCode, row.exitCode);
            EXPECT_EQ(real.exitCode, row.exitCode);
            EXPECT_TRUE(real.boxes.empty());
            EXPECT_TRUE(test::PathExists(unrelated)) << "deleted before the restart";

            const std::string laterCopy =
                FileLine(ReadLogLines(scratch / "real.log")).Item("temporary");
            ASSERT_TRUE(apptest::RestartWindows());
            EXPECT_EQ(Identify(installed.Path()), std::string("fixture ") + row.after);
            EXPECT_FALSE(!laterCopy.empty() && test::PathExists(laterCopy))
                << "the second run's copy is left";
            EXPECT_FALSE(!earlierCopy.empty() && test::PathExists(earlierCopy))
                << "the earlier copy is left";
            EXPECT_FALSE(test::PathExists(unrelated)) << "the unrelated deletion was lost";
        }
    }
}

} // namespace
