// /ROLLBACK runs of tamrock.exe: a run whose second driver fails takes back everything it
// did, so that the files (bytes, attributes, times), the counts, the registry and both
// stores of what waits for the next start are as they were; a run killed inside a step
// is taken back by the next run, which then leaves the state of one clean run; a run
// that succeeds leaves nothing behind, and a dry run writes nothing.
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/app/uninstall_fixture.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::FixtureDll;
using apptest::JoinLines;
using apptest::LogLine;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kOld[] = "2.9.0.0";
const char kNew[] = "2.50.3904";

std::string JournalPath() {
    char folder[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) {
        test::Fail("no common application data folder");
    }
    return std::string(folder) + "\\Tamrock\\rollback32.jnl";
}

std::string WininitFile() {
    return test::WindowsDir() + "\\wininit.ini";
}

// Both stores of what waits for the next start: the entries of WININIT.INI (whose edit
// rewrites the file) and the delayed moves as bytes.
std::string Stores() {
    std::string stores = "WININIT.INI:";
    const std::string wininit = test::ReadFileBytes(WininitFile());
    size_t start = 0;
    while (start < wininit.size()) {
        size_t end = wininit.find("\r\n", start);
        end = end == std::string::npos ? wininit.size() : end;
        const std::string line = wininit.substr(start, end - start);
        if (!line.empty() && line != "[rename]") {
            stores += " " + line;
        }
        start = end + 2;
    }
    DWORD type = 0;
    std::string moves;
    if (!test::ReadRawValue(HKEY_LOCAL_MACHINE,
                            "System\\CurrentControlSet\\Control\\Session Manager",
                            "PendingFileRenameOperations", &type, &moves)) {
        moves = "(none)";
    }
    return stores + "\ndelayed moves: " + test::Escaped(moves);
}

// Every key and value below root\path, one line each, in the registry's order.
void DumpKey(HKEY root, const std::string& path, std::string& out) {
    ScopedRegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return;
    }
    out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[65536];
        DWORD size = sizeof data;
        if (RegEnumValueA(key.Get(), i, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        out += std::string(name, nameLength) + " (" + std::to_string(type) +
               ") = " + test::Escaped(reinterpret_cast<const char*>(data), size) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        DumpKey(root, path + "\\" + std::string(name, nameLength), out);
    }
}

// What a file is: its bytes, attributes and last-write time.
std::string FileState(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return "missing";
    }
    return apptest::Identify(path) + ", attributes " + std::to_string(data.dwFileAttributes) +
           ", written " + std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
           std::to_string(data.ftLastWriteTime.dwLowDateTime);
}

// The names in directory that begin with prefix (a copy kept aside would be one).
std::string NamesStartingWith(const std::string& directory, const std::string& prefix) {
    std::string names;
    WIN32_FIND_DATAA found;
    const ScopedFindHandle find(FindFirstFileA((directory + "\\" + prefix + "*").c_str(), &found));
    if (find.IsValid()) {
        do {
            names += std::string(found.cFileName) + " ";
        } while (FindNextFileA(find.Get(), &found));
    }
    return names;
}

// The lines of kind in a log, "subject outcome detail" each.
std::string LinesOf(const std::string& log, const std::string& kind) {
    std::string lines;
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        if (line.kind == kind) {
            lines += line.subject + "\t" + line.outcome + "\t" + line.detail + "\n";
        }
    }
    return lines;
}

// Two listed files, one new and one over an older version that is read-only and hidden
// and counted 3, two drivers; a run of the setup with the recording or with Wine's own
// installer, and the state of everything it may change.
class RollbackRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(test::PathExists(JournalPath())) << "a journal is left from elsewhere";
        // Windows always has the installer's list of drivers (Wine makes it at the first
        // registration and never removes it).
        test::CreateKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\ODBC Drivers");
        ASSERT_TRUE(apptest::Copy(FixtureDll(kNew), source / newFile.Name()));
        ASSERT_TRUE(apptest::Copy(FixtureDll(kNew), source / oldFile.Name()));
        oldFile.Install(FixtureDll(kOld));
        // A time of its own, so that a copy with the time of now would show.
        const ScopedFileHandle handle(CreateFileA(oldFile.Path().c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
        FILETIME written = {0x12345600, 0x01C00000};
        ASSERT_TRUE(SetFileTime(handle.Get(), nullptr, nullptr, &written));
        ASSERT_TRUE(SetFileAttributesA(oldFile.Path().c_str(),
                                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        oldFile.SetCount(3);
        setup.WriteFileList(newFile.Name() + "\n" + oldFile.Name() + "\n");
    }

    std::string State() const {
        std::string state = "new: " + FileState(newFile.Path()) + ", count " + newFile.Count() +
                            "\nold: " + FileState(oldFile.Path()) + ", count " + oldFile.Count() +
                            "\nbeside: " + NamesStartingWith(apptest::SystemDir(), newFile.Name()) +
                            NamesStartingWith(apptest::SystemDir(), oldFile.Name()) +
                            "\njournal: " + (test::PathExists(JournalPath()) ? "left" : "none") +
                            "\n" + Stores() + "\n";
        DumpKey(HKEY_LOCAL_MACHINE, "Software\\ODBC", state);
        return state;
    }

    TamrockRun Run(const std::string& options, const std::string& results, const std::string& log,
                   bool recorded = true) const {
        RunOptions run;
        run.tail = source.Path() + "|||" + options + " /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
        if (recorded) {
            run.environment = recorder->Environment(results);
            run.environment.push_back({"ODBC_KEEP_USAGE", "1"});
        }
        return setup.Run(run);
    }

    const std::string alpha = test::UniqueName("Alpha");
    const std::string beta = test::UniqueName("Beta");
    const apptest::OdbcDriverCleanup cleanup{{alpha, beta}};
    std::unique_ptr<apptest::RecorderInstalled> recorder{new apptest::RecorderInstalled};
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    apptest::CountedSystemFile newFile;
    apptest::CountedSystemFile oldFile;
    apptest::PrefixFileGuard wininit{test::WindowsDir(), "wininit.ini"};
};

// The second driver fails: the run stops there and takes back, last first, the first
// driver, the Driver Manager, the counts and both files, under NT and the Windows 95
// family, a replacement scheduled for a file in use among them.
TEST_F(RollbackRun, AFailedRunTakesBackEverythingItDid) {
    ASSERT_TRUE(recorder->Ok());
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n" +
                          test::UniqueName("Gamma") + "|Driver=c.dll\n");
    for (const char* identity : {"", "win95"}) {
        for (const bool held : {false, true}) {
            const std::string label = std::string(identity) + (held ? " old file held" : "");
            SCOPED_TRACE(label);
            std::unique_ptr<apptest::TamrockIdentity> version;
            if (*identity) {
                version.reset(new apptest::TamrockIdentity(identity));
            }
            const std::string before = State();
            std::unique_ptr<test::LockedFile> inUse;
            if (held) {
                inUse.reset(new test::LockedFile(oldFile.Path()));
                ASSERT_TRUE(inUse->IsLocked());
            }
            recorder->Clear();
            const std::string log =
                logs / (std::string("failed") + identity + (held ? "h" : "") + ".log");
            const TamrockRun run = Run("/ROLLBACK /SHAREDCOUNTS", "1,1,0", log);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 1603u);
            inUse.reset();
            EXPECT_EQ(State(), before);
            const std::string wait = " wait=absent"; // the take-back follows the window
            EXPECT_EQ(
                JoinLines(recorder->Calls()),
                JoinLines(
                    {apptest::DriverManagerCall("visible"),
                     apptest::KeywordCall(alpha + '\0' + "Driver=a.dll" + '\0' + '\0', "visible"),
                     apptest::KeywordCall(beta + '\0' + "Driver=b.dll" + '\0' + '\0', "visible"),
                     "SQLInstallerError error=1 max=512 msg=set out=set",
                     "SQLRemoveDriver driver=" + alpha + " remove-dsn=0 count=set" + wait,
                     "SQLRemoveDriverManager count=set" + wait, apptest::DetachLine("absent")}));
            const std::string newPath = newFile.Path();
            const std::string oldPath = oldFile.Path();
            const std::string oldTakenBack = held ? oldPath + "\twithdrawn\tchange=scheduled\n"
                                                  : oldPath + "\trestored\tchange=replaced\n";
            EXPECT_EQ(LinesOf(log, "rollback"),
                      alpha +
                          "\tremoved\tchange=registered; usage-count=0\n"
                          "ODBC Driver Manager\tremoved\tchange=registered; usage-count=0\n" +
                          oldPath + "\tlowered\tchange=shared-count; shared-count=3\n" +
                          oldTakenBack + newPath +
                          "\tlowered\tchange=shared-count; shared-count=removed\n" + newPath +
                          "\tdeleted\tchange=installed\n");
            EXPECT_EQ(LinesOf(log, "end"), "tamrock\tfailed\texit-code=1603; rolled-back=yes\n");
            EXPECT_EQ(LinesOf(log, "driver").find("skipped"), std::string::npos)
                << "nothing after the failure is tried";
        }
    }
}

// What waited for the next start on the replaced file, between two other entries, is
// taken off by the install and put back by the take-back where it stood, in both stores,
// with the waiting file it brings (which the install deleted).
TEST_F(RollbackRun, WithdrawnEntriesGoBackWhereTheyStood) {
    ASSERT_TRUE(recorder->Ok());
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n");
    const std::string waiting = apptest::SystemDir() + "\\" + apptest::UniqueShortName("tmp");
    const apptest::PrefixFileGuard waitingGuard(apptest::SystemDir(),
                                                waiting.substr(waiting.rfind('\\') + 1));
    const std::string first = source / "FIRST.TMP";
    const std::string last = source / "LAST.TMP";
    for (const char* identity : {"", "win95"}) {
        const bool wininit = *identity != '\0';
        SCOPED_TRACE(wininit ? "win95" : "NT");
        std::unique_ptr<apptest::TamrockIdentity> version;
        if (wininit) {
            version.reset(new apptest::TamrockIdentity(identity));
        }
        ASSERT_TRUE(apptest::RestartWindows()); // nothing else waits
        test::WriteFileBytes(first, "first");
        test::WriteFileBytes(last, "last");
        ASSERT_TRUE(apptest::Copy(FixtureDll(kOld), waiting)); // older than the source
        if (wininit) {
            test::WriteFileBytes(WininitFile(), "[rename]\r\nNUL=" + test::ShortPath(first) +
                                                    "\r\n" + test::ShortPath(oldFile.Path()) + "=" +
                                                    test::ShortPath(waiting) +
                                                    "\r\nNUL=" + test::ShortPath(last) + "\r\n");
        } else {
            ASSERT_TRUE(MoveFileExA(first.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            ASSERT_TRUE(MoveFileExA(waiting.c_str(), oldFile.Path().c_str(),
                                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
            ASSERT_TRUE(MoveFileExA(last.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        }
        const std::string before = State();
        const std::string waitingBefore = FileState(waiting);
        const std::string log = logs / (std::string("withdrawn") + identity + ".log");
        const TamrockRun run = Run("/ROLLBACK", "1,1,0", log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1603u);
        EXPECT_NE(LinesOf(log, "file").find("pending-action=withdrawn"), std::string::npos)
            << LinesOf(log, "file");
        EXPECT_NE(LinesOf(log, "rollback").find(oldFile.Path() + "\trestored\tchange=waiting"),
                  std::string::npos)
            << LinesOf(log, "rollback");
        EXPECT_EQ(State(), before);
        EXPECT_EQ(FileState(waiting), waitingBefore);
    }
    ASSERT_TRUE(apptest::RestartWindows());
}

// With Wine's own installer: the second driver refused by /PREFLIGHT, the first one
// taken off again, the registry as it was.
TEST_F(RollbackRun, WithWinesOwnInstallerTheRegistryIsAsBefore) {
    recorder.reset(); // Wine's own odbccp32 from here on
    setup.WriteDriverList(alpha + "|Driver=" + newFile.Name() + "\n" + beta +
                          "|Driver=missing-rollback.dll\n");
    const std::string before = State();
    const std::string log = logs / "wine.log";
    const TamrockRun run = Run("/ROLLBACK /SHAREDCOUNTS /PREFLIGHT", "", log, false);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_EQ(State(), before);
    EXPECT_NE(LinesOf(log, "rollback").find(alpha + "\tremoved\tchange=registered"),
              std::string::npos)
        << LinesOf(log, "rollback");
}

// A run that succeeds keeps everything and leaves no copy or journal; without the option
// a failure is left as it is; the dry run writes nothing and names what it would take
// back.
TEST_F(RollbackRun, SuccessKeepsEverythingAndTheDryRunWritesNothing) {
    ASSERT_TRUE(recorder->Ok());
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n");
    const std::string before = State();
    const std::string dryLog = logs / "dry.log";
    const TamrockRun dry = Run("/ROLLBACK /SHAREDCOUNTS /WHATIF", "1,1,0", dryLog);
    EXPECT_EQ(dry.exitCode, 0u);
    EXPECT_EQ(State(), before) << "the dry run changed something";
    EXPECT_EQ(
        LinesOf(dryLog, "rollback"),
        beta + "\tplanned\tchange=registered\n" + alpha +
            "\tplanned\tchange=registered\nODBC Driver Manager\tplanned\tchange=registered\n" +
            oldFile.Path() + "\tplanned\tchange=shared-count\n" + oldFile.Path() +
            "\tplanned\tchange=replaced\n" + newFile.Path() + "\tplanned\tchange=shared-count\n" +
            newFile.Path() + "\tplanned\tchange=installed\n");

    const std::string log = logs / "done.log";
    const TamrockRun run = Run("/ROLLBACK /SHAREDCOUNTS", "", log);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(LinesOf(log, "rollback"), "");
    EXPECT_EQ(LinesOf(log, "end"), "tamrock\tdone\texit-code=0\n");
    EXPECT_EQ(apptest::Identify(oldFile.Path()), std::string("fixture ") + kNew);
    EXPECT_EQ(oldFile.Count(), "4");
    EXPECT_EQ(NamesStartingWith(apptest::SystemDir(), oldFile.Name()), oldFile.Name() + " ")
        << "a copy was left beside the file";
    EXPECT_FALSE(test::PathExists(JournalPath()));
}

// A take-back that meets a held file schedules it for the next start: the journal of a
// killed run, taken back by the next run while the new file is held, and the restart.
TEST_F(RollbackRun, AHeldFileIsTakenBackAtTheNextStart) {
    ASSERT_TRUE(recorder->Ok());
    ASSERT_TRUE(apptest::RestartWindows()); // nothing else waits
    setup.WriteDriverList(alpha + "|Driver=a.dll\n");
    const std::string before = State();
    const TamrockRun killed = Run("/ROLLBACK", "exit", logs / "killed.log");
    ASSERT_TRUE(killed.finished);
    ASSERT_TRUE(test::PathExists(JournalPath()));
    ASSERT_EQ(apptest::Identify(newFile.Path()), std::string("fixture ") + kNew);
    TamrockSetup other; // another setup: the journal is the machine's
    RunOptions run;
    const std::string log = logs / "next.log";
    run.tail = "|||/SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
    run.environment = recorder->Environment();
    {
        test::LockedFile inUse(newFile.Path());
        ASSERT_TRUE(inUse.IsLocked());
        const TamrockRun next = other.Run(run);
        EXPECT_EQ(next.exitCode, 0u);
    }
    EXPECT_EQ(LinesOf(log, "rollback"), oldFile.Path() + "\trestored\tjournal=" + JournalPath() +
                                            "; change=replaced\n" + newFile.Path() +
                                            "\tscheduled\tjournal=" + JournalPath() +
                                            "; change=installed; in-use=yes\n");
    EXPECT_FALSE(test::PathExists(JournalPath()));
    ASSERT_TRUE(apptest::RestartWindows());
    EXPECT_EQ(State(), before);
}

// Drops the journal's lines of what its steps did ("done", "undo"): the journal of a run
// killed inside each of them after it made its changes, before it could log them.
void ForgetWhatWasDone() {
    const std::string journal = test::ReadFileBytes(JournalPath());
    std::string kept;
    size_t start = 0;
    while (start < journal.size()) {
        const size_t end = journal.find("\r\n", start);
        const std::string line =
            journal.substr(start, end == std::string::npos ? end : end + 2 - start);
        if (line.compare(0, 5, "done\t") != 0 && line.compare(0, 5, "undo\t") != 0) {
            kept += line;
        }
        start = end == std::string::npos ? journal.size() : end + 2;
    }
    ASSERT_NE(kept, journal) << "the journal logged nothing done";
    test::WriteFileBytes(JournalPath(), kept);
}

// A run killed inside each kind of step, then run again with the same options: the state
// of one clean run every time (a driver counted once, a data source configured once),
// and nothing left behind.
TEST_F(RollbackRun, AKilledRunIsTakenBackByTheNextOne) {
    ASSERT_TRUE(recorder->Ok());
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n");
    const std::string dsn = test::UniqueName("Rollback DSN");
    const std::string dsnKey = "Software\\ODBC\\ODBC.INI\\" + dsn;
    test::WriteFileBytes(setup.Dir() + "\\ODBCDsn.dat", "system|" + alpha + "|DSN=" + dsn + "\r\n");
    const std::string before = State();
    const std::string clean = logs / "clean.log";
    ASSERT_EQ(Run("/ROLLBACK /SHAREDCOUNTS", "", clean).exitCode, 0u);
    const std::string afterOneRun = State();
    ASSERT_NE(afterOneRun.find("UsageCount (4) = \"\\x01\\x00\\x00\\x00\""), std::string::npos)
        << afterOneRun;
    ASSERT_NE(afterOneRun.find(dsnKey), std::string::npos) << afterOneRun;
    struct Row {
        const char* step;
        const char* results; // where the recorder ends the first run
        bool held;           // the old file is in use: its replacement is scheduled
        bool unlogged;       // the file steps' ends are not in the journal
    };
    const Row rows[] = {
        {"after the file copies, inside the Driver Manager's registration", "exit", false, false},
        {"inside the file copies, after each copy", "exit", false, true},
        {"after a replacement was scheduled", "exit", true, false},
        {"inside a scheduled replacement, its entries written", "exit", true, true},
        {"inside a driver's registration, before it registers", "1,1,exit", false, false},
        {"inside a driver's registration, after it registered", "1,1,exit-after", false, false},
        {"inside the first driver's registration, after it registered", "1,exit-after", false,
         false},
        {"inside a data source, before it is configured", "1,1,1,exit", false, false},
        {"inside a data source, after it was configured", "1,1,1,exit-after", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        // Back to the state before: the clean run taken off by a failing run of its own.
        ASSERT_TRUE(apptest::RestartWindows());
        ASSERT_NO_FATAL_FAILURE(oldFile.Install(FixtureDll(kOld)));
        DeleteFileA(newFile.Path().c_str());
        oldFile.SetCount(3);
        test::RemoveValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, newFile.Path());
        for (const std::string& driver : {alpha, beta}) {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, ("Software\\ODBC\\ODBCINST.INI\\" + driver).c_str());
        }
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, dsnKey.c_str());
        std::unique_ptr<test::LockedFile> inUse;
        if (row.held) {
            inUse.reset(new test::LockedFile(oldFile.Path()));
        }
        const TamrockRun killed = Run("/ROLLBACK /SHAREDCOUNTS", row.results, logs / "k.log");
        ASSERT_TRUE(killed.finished);
        EXPECT_TRUE(test::PathExists(JournalPath()))
            << "the killed run left no journal\n"
            << JoinLines(apptest::ReadLogLines(logs / "k.log"));
        inUse.reset();
        if (row.unlogged) {
            ASSERT_NO_FATAL_FAILURE(ForgetWhatWasDone());
        }
        const std::string log = logs / "again.log";
        const TamrockRun again = Run("/ROLLBACK /SHAREDCOUNTS", "", log);
        EXPECT_EQ(again.exitCode, 0u) << JoinLines(apptest::ReadLogLines(log));
        EXPECT_NE(LinesOf(log, "rollback").find("journal=" + JournalPath()), std::string::npos);
        EXPECT_EQ(State(), afterOneRun) << JoinLines(apptest::ReadLogLines(log));
    }
    static_cast<void>(before);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, dsnKey.c_str());
}

} // namespace
