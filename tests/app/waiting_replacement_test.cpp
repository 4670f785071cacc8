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

// Another program's move of from onto to at the next start, where the identity's start
// looks for it (WININIT.INI lines take 8.3 forms; to need not exist).
void WaitingMove(const std::string& from, const std::string& to, bool wininit) {
    if (!wininit) {
        if (!MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
            test::Fail("the move of %s to %s could not be scheduled", from.c_str(), to.c_str());
        }
        return;
    }
    const size_t slash = to.find_last_of('\\');
    const std::string before =
        test::PathExists(WininitFile()) ? test::ReadFileBytes(WininitFile()) : "[rename]\r\n";
    test::WriteFileBytes(WininitFile(), before + test::ShortPath(to.substr(0, slash)) +
                                            to.substr(slash) + "=" + test::ShortPath(from) +
                                            "\r\n");
}

// The line of subject in a log.
LogLine LineOf(const std::vector<std::string>& lines, const std::string& subject) {
    for (const std::string& line : lines) {
        const LogLine parsed = ParseLogLine(line);
        if (parsed.kind == "file" && parsed.subject == subject) {
            return parsed;
        }
    }
    return LogLine();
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

// A file line, reduced to what the decision says: the outcome and the items reason,
// pending, waiting-version and pending-action, in order.
std::string Decision(const LogLine& parsed) {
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

// The first file line of a run's log, as Decision.
std::string FileDecision(const std::vector<std::string>& lines) {
    return Decision(FileLine(lines));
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

// Another program's waiting move of a listed file away: to a file of its own, or onto
// the next listed file. The run schedules the file behind the move (3010), the dry run
// says so first, and after the restart the listed files hold what the run installed,
// the file moved aside the old one.
TEST(WaitingReplacement, AMoveOfAListedFileAwayIsWaitedFor) {
    apptest::PrefixFileGuard wininitGuard(test::WindowsDir(), "wininit.ini");
    apptest::PrefixFileGuard backupGuard(test::WindowsDir(), "wininit.bak");
    const char kMoved[] =
        "scheduled; reason=a move of the installed file away waits for the next start; "
        "pending=move to {P}; pending-action=kept";
    struct Row {
        const char* name;
        bool ontoListed; // the move goes onto the second listed file
        const char* secondSource;
        const char* secondDecision; // {X}: the first listed file
        const char* secondAfter;    // what the second file holds after the restart
    };
    const Row rows[] = {
        {"moved aside", false, nullptr, nullptr, nullptr},
        {"moved onto the next listed file, a newer source for it", true, kV3,
         "installed; reason=the file waiting for the next start is older or has no version; "
         "pending=replace by {X}; waiting-version=2.9.0.0; pending-action=withdrawn",
         kV3},
        {"moved onto the next listed file, no newer source for it", true, kV1,
         "waiting; reason=a file as new or newer waits for the next start; pending=replace by "
         "{X}; waiting-version=2.9.0.0; pending-action=kept",
         kV1},
    };
    const auto fill = [](std::string text, const char* mark, const std::string& path) {
        const size_t at = text.find(mark);
        return at == std::string::npos ? text : text.replace(at, 3, path);
    };
    for (const char* identity : {"", "win95"}) {
        const bool wininit = *identity != '\0';
        std::unique_ptr<apptest::TamrockIdentity> version;
        if (wininit) {
            version.reset(new apptest::TamrockIdentity(identity));
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (wininit ? ", win95" : ""));
            ASSERT_TRUE(apptest::RestartWindows()); // nothing else waits
            TamrockSetup setup;
            test::TempDir source;
            test::TempDir scratch;
            const std::string first = apptest::UniqueShortName("dll");
            const std::string second = apptest::UniqueShortName("dll");
            apptest::PrefixFileGuard firstFile(first);
            apptest::PrefixFileGuard secondFile(second);
            ASSERT_TRUE(firstFile.Install(FixtureDll(kV1)));
            ASSERT_TRUE(Copy(FixtureDll(kV2), source / first));
            std::string list = first + "\n";
            const std::string aside = row.ontoListed ? secondFile.Path() : scratch / "ASIDE.DLL";
            if (row.ontoListed) {
                ASSERT_TRUE(secondFile.Install(FixtureDll(kV2)));
                ASSERT_TRUE(Copy(FixtureDll(row.secondSource), source / second));
                list += second + "\n";
            }
            setup.WriteFileList(list);
            WaitingMove(firstFile.Path(), aside, wininit);
            // The move as the store names it: the log's "move to".
            const std::string moveTo =
                wininit ? test::ShortPath(aside.substr(0, aside.find_last_of('\\'))) +
                              aside.substr(aside.find_last_of('\\'))
                        : aside;
            const std::string firstAsStored =
                wininit ? test::ShortPath(firstFile.Path()) : firstFile.Path();

            const std::string storesBefore = Stores();
            TamrockRun dry;
            TamrockRun real;
            for (const char* kind : {"dry", "real"}) {
                RunOptions run;
                run.tail = source.Path() + "|||/SUPPRESSMSGBOXES /EXITCODES " +
                           (kind[0] == 'd' ? "/WHATIF " : "") + "/LOG=\"" +
                           (scratch / (std::string(kind) + ".log")) + "\"";
                (kind[0] == 'd' ? dry : real) = setup.Run(run);
                if (kind[0] == 'd') {
                    EXPECT_EQ(Stores(), storesBefore) << "the dry run changed what waits";
                }
            }
            ASSERT_TRUE(dry.finished && real.finished);
            EXPECT_EQ(Identify(firstFile.Path()), std::string("fixture ") + kV1)
                << "installed before the move";
            for (const char* kind : {"dry", "real"}) {
                const std::vector<std::string> lines =
                    ReadLogLines(scratch / (std::string(kind) + ".log"));
                EXPECT_EQ(Decision(LineOf(lines, first)), fill(kMoved, "{P}", moveTo)) << kind;
                if (row.ontoListed) {
                    EXPECT_EQ(Decision(LineOf(lines, second)),
                              fill(row.secondDecision, "{X}", firstAsStored))
                        << kind;
                }
            }
            EXPECT_EQ(dry.exitCode, 3010u);
            EXPECT_EQ(real.exitCode, 3010u);
            const std::string copy =
                LineOf(ReadLogLines(scratch / "real.log"), first).Item("temporary");

            ASSERT_TRUE(apptest::RestartWindows());
            EXPECT_EQ(Identify(firstFile.Path()), std::string("fixture ") + kV2)
                << "the restart took the installed file away";
            EXPECT_EQ(Identify(aside),
                      std::string("fixture ") + (row.ontoListed ? row.secondAfter : kV1));
            EXPECT_FALSE(!copy.empty() && test::PathExists(copy)) << "the copy is left";
        }
    }
}

} // namespace
