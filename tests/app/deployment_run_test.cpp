// Unattended runs of tamrock.exe: the log line of every outcome, boxes kept out of the
// way, the exit codes, the dry run, and logs that cannot be written.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::JoinLines;
using apptest::LogLine;
using apptest::ParseLogLine;
using apptest::ReadLogLines;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

// The start line of a run, checked item by item (the Windows version only for being
// there); the lines after it are returned.
std::vector<std::string> AfterStart(const std::vector<std::string>& lines,
                                    const std::string& branch, const std::string& tailFields,
                                    bool dryRun, const std::string& label) {
    // The helper returns a value, so a fatal assertion cannot be used here; the failure is
    // recorded and the empty list handed back. Without this return, lines[0] and begin() + 1 below
    // would reach past the end of an empty vector.
    if (lines.empty()) {
        ADD_FAILURE() << label << ": no log";
        return lines;
    }
    const LogLine start = ParseLogLine(lines[0]);
    // The three leading fields are joined with tabs into one string, so one comparison covers them
    // and a failure shows which of them differs.
    EXPECT_EQ(start.kind + "\t" + start.subject + "\t" + start.outcome, "start\ttamrock\t" + branch)
        << label << ": " << lines[0];
    bool found = false;
    // The Windows version depends on the machine, so it is read from the line under test and has
    // to be present and not empty. The same value is then put into the expected detail below,
    // which lets the whole detail be compared as one string.
    const std::string windows = start.Item("windows", &found);
    EXPECT_TRUE(found && !windows.empty()) << label << ": " << lines[0];
    // Comparing the whole detail fixes the order of the items as well as their values, and an
    // additional item fails too. A new program version has to be entered here.
    EXPECT_EQ(start.detail, "version=1.1.0; " + tailFields + "; windows=" + windows +
                                "; dry-run=" + (dryRun ? "yes" : "no"))
        << label;
    return std::vector<std::string>(lines.begin() + 1, lines.end());
}

// The expected items for the four fields of the command tail, in the order in which the runs pass
// them. An empty field keeps its name: Fields("C:\\s", "", "", "/SILENT") gives "source=C:\\s;
// admin=; ini=; options=/SILENT". The options go in verbatim, with quotes and the /LOG token.
std::string Fields(const std::string& source, const std::string& admin, const std::string& ini,
                   const std::string& options) {
    return "source=" + source + "; admin=" + admin + "; ini=" + ini + "; options=" + options;
}

// Builds the complete line of one file, with a tab after each of the first three fields and "; "
// between the items. Unknown versions are passed as "" and leave an empty item such as
// "installed-version=;". The text in more is appended as it is, so it has to begin with its own ";
// ".
std::string FileLine(const std::string& name, const std::string& outcome, const std::string& source,
                     const std::string& destination, const std::string& sourceVersion,
                     const std::string& installedVersion, const std::string& reason,
                     const std::string& more = "") {
    return "file\t" + name + "\t" + outcome + "\tsource=" + source +
           "; destination=" + destination + "; source-version=" + sourceVersion +
           "; installed-version=" + installedVersion + "; reason=" + reason + more;
}

// The log shows a NUL byte as %00, and the keyword list handed to the installer ends in two of
// them. KeywordsItem("Alpha driver", "Driver=a.dll") gives "form=keyword; keywords=Alpha
// driver%00Driver=a.dll%00%00". A caller with several attributes joins them with %00 itself.
std::string KeywordsItem(const std::string& description, const std::string& attributes) {
    return "form=keyword; keywords=" + description + "%00" + attributes + "%00%00";
}

// Runs wineboot -r when it goes out of scope, so that what a test scheduled for the
// next start is carried out before the files it concerns are put back.
class RestartAtEnd {
  public:
    // Declaring the deleted copy constructor below suppresses the implicit default constructor, so
    // it is asked for here.
    RestartAtEnd() = default;
    // A destructor cannot use a fatal assertion, so a failed restart is only recorded. Objects are
    // destroyed in reverse order of declaration: declare this one after the file guards, so that
    // it runs before they restore their files, and before whatever holds a file open, so that the
    // file is released by then. It also runs when an ASSERT leaves the test early.
    ~RestartAtEnd() { EXPECT_TRUE(apptest::RestartWindows()) << "the restart at the end failed"; }
    // A copy would carry out the restart a second time.
    RestartAtEnd(const RestartAtEnd&) = delete;
    RestartAtEnd& operator=(const RestartAtEnd&) = delete;
};

// WININIT.INI and WININIT.BAK of the Windows directory, put back as they were.
struct WininitGuard {
    // A test that also has a RestartAtEnd declares this guard before it. The restart then works on
    // the WININIT.INI the test left behind, and the earlier contents come back afterwards.
    apptest::PrefixFileGuard ini{test::WindowsDir(), "wininit.ini"};
    apptest::PrefixFileGuard bak{test::WindowsDir(), "wininit.bak"};
};

// A message of more than the 512 bytes the log's first query of SQLInstallerError has
// room for: the whole of it must reach the log.
std::string LongInstallerMessage() {
    std::string message;
    // The sentence is 37 bytes long with its trailing blank. Sixteen copies make 592 bytes, still
    // below 600, so a seventeenth is added and the message ends up with 629.
    while (message.size() < 600) {
        message += "Component not found in the registry. ";
    }
    return message;
}

// The failures the sequence meets, one of each kind, with the stand-in installer: a
// missing source file, a file newer on the system, the Driver Manager failing, the
// second of three drivers failing with the installer's own error.
TEST(DeploymentRun, EveryFailureIsLoggedAndBoxesGoToTheLogWhenSuppressed) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const std::string missing = test::UniqueName("tmkm") + ".dll";
    const std::string newer = test::UniqueName("tmkn") + ".dll";
    const std::string fresh = test::UniqueName("tmkf") + ".dll";
    apptest::PrefixFileGuard missingInstalled(missing);
    apptest::PrefixFileGuard newerInstalled(newer);
    apptest::PrefixFileGuard freshInstalled(fresh);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), source / newer));
    ASSERT_TRUE(newerInstalled.Install(apptest::FixtureDll("3.510.3002.13")));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / fresh));
    setup.WriteFileList(missing + "\n" + newer + "\n" + fresh + "\n");
    setup.WriteDriverList("Alpha driver|Driver=a.dll\nBeta driver|Driver=b.dll\n"
                          "Gamma driver|Driver=c.dll\n");
    const std::string message = LongInstallerMessage();
    const std::string sys = apptest::SystemDir();
    // Begins with "; " so that it can be appended to the keywords of a driver line. The manager
    // line has no item before it and therefore takes error.substr(2).
    const std::string error = "; installer-error=11; installer-message=" + message;

    struct Row {
        const char* options;
        const char* boxes; // the box lines' outcome
        bool boxesShown;
        DWORD exitCode;
        int waitWindows; // windows of the dialog class the run created
    };
    // Each row meets the same failures, and just the options differ. The first is not silent and
    // creates one dialog window, the second is silent with suppressed boxes and creates none. The
    // third is silent as well but still shows its boxes, because /SILENT does not suppress them.
    // Only the row with /EXITCODES ends with 1603.
    const Row rows[] = {
        {"/SUPPRESSMSGBOXES /EXITCODES", "suppressed", false, 1603, 1},
        {"/SILENT /SUPPRESSMSGBOXES", "suppressed", false, 0, 0},
        {"/silent", "shown", true, 0, 3},
    };
    for (const Row& row : rows) {
        const std::string label = row.options;
        // The previous row has installed this file. Left in place it would be found with the same
        // version and size, and the line would no longer say "installed".
        ASSERT_TRUE(freshInstalled.Remove()) << label;
        const std::string log = logs / "run.log";
        // The log path is not quoted here, so it must not contain a blank: the option would end
        // there.
        const std::string options = std::string(row.options) + " /LOG=" + log;
        RunOptions run;
        // The tail has the form source|admin|ini|options. The two fields in the middle stay empty,
        // which gives a normal run.
        run.tail = source.Path() + "|||" + options;
        // The results are used up in the order of the calls: 0 fails the Driver Manager, 1
        // registers Alpha, 0 fails Beta. A failed manager does not stop the drivers, but a failed
        // driver does, so Gamma is skipped and needs no result.
        run.environment = recorder.Environment("0,1,0");
        // Error code and message are separated by a colon; the log has to show them as
        // installer-error=11 and as the complete installer-message.
        run.environment.push_back({"ODBC_ERROR", "11:" + message});
        recorder.Clear();
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << label;
        EXPECT_EQ(result.exitCode, row.exitCode) << label;
        // Two failures lead to a box, that of the Driver Manager and that of Beta. The missing
        // source file is logged without one.
        EXPECT_EQ(result.boxes.size(), row.boxesShown ? 2u : 0u) << label;
        // #32770 is the window class of the system's dialogs, message boxes included. The count
        // for the row that shows its boxes therefore contains them too.
        EXPECT_EQ(std::count(result.windowsCreated.begin(), result.windowsCreated.end(), "#32770"),
                  row.waitWindows)
            << label;
        // The count above covers dialogs alone. A run that is silent and suppresses its boxes has
        // to create no window of whatever class.
        if (row.waitWindows == 0) {
            EXPECT_EQ(result.windowsCreated, std::vector<std::string>{})
                << label << ": no window of any kind";
        }
        const std::string boxes = std::string("box\tTamrock\t") + row.boxes + "\ttext=";
        // The expected log in the order of the steps: files, manager, drivers, end. A box line
        // directly follows the line of the failure it reports, and the line break in the box text
        // appears as %0A. The end line says "failed" in each row, even where the exit code is 0,
        // since that code depends on the options.
        const std::vector<std::string> expected = {
            FileLine(missing, "failed", source / missing, sys + "\\" + missing, "", "",
                     "no installed file",
                     "; error=" + apptest::LoggedErrorDetail(ERROR_FILE_NOT_FOUND)),
            FileLine(newer, "kept-newer", source / newer, sys + "\\" + newer, "2.9.0.0",
                     "3.510.3002.13", "the installed version is newer"),
            FileLine(fresh, "installed", source / fresh, sys + "\\" + fresh, "2.50.3904", "",
                     "no installed file"),
            "manager\tODBC Driver Manager\tfailed\t" + error.substr(2),
            boxes + "ODBC Driver Manager could not be properly installed.",
            "driver\tAlpha driver\tregistered\t" + KeywordsItem("Alpha driver", "Driver=a.dll"),
            "driver\tBeta driver\tfailed\t" + KeywordsItem("Beta driver", "Driver=b.dll") + error,
            boxes + "Could not install ODBC file:%0ABeta driver",
            "driver\tGamma driver\tskipped\treason=an earlier driver failed",
            "end\ttamrock\tfailed\texit-code=" + std::to_string(row.exitCode),
        };
        EXPECT_EQ(JoinLines(AfterStart(ReadLogLines(log), "normal",
                                       Fields(source.Path(), "", "", options), false, label)),
                  JoinLines(expected))
            << label;
        // The failures before and after this file in the sequence must not keep it from being
        // installed.
        EXPECT_EQ(apptest::Identify(freshInstalled.Path()), "fixture 2.50.3904") << label;
    }
}

// The example setup of examples/ with Wine's own ODBC installer: a file installed, one
// left alone because the system's is newer, one held open and scheduled; a second run
// finds what the first one scheduled and leaves it waiting.
TEST(DeploymentRun, BundledExampleLogsEveryOutcomeAndGivesTheRestartExitCode) {
    WininitGuard wininit;
    apptest::PrefixFileGuard tamtext("tamtext.dll");
    apptest::PrefixFileGuard tamxls("tamxls.dll");
    apptest::PrefixFileGuard tamcore("tamcore.dll");
    apptest::PrefixFileGuard tamsetup("tamsetup.dll");
    apptest::OdbcDriverCleanup drivers(
        {"Tamrock Sample Text Driver", "Tamrock Sample Sheet Driver"});
    // Declared after the file guards and the driver cleanup, and before inUse. At the end the
    // handle on tamcore.dll is closed first, then the restart carries out the scheduled
    // replacement, and after that the drivers and the files of the system directory are put back.
    RestartAtEnd restart;
    ASSERT_TRUE(tamtext.Remove());
    ASSERT_TRUE(tamsetup.Remove());
    ASSERT_TRUE(tamxls.Install(apptest::ExampleInstalledFile("tamxls.dll")));
    ASSERT_TRUE(tamcore.Install(apptest::ExampleInstalledFile("tamcore.dll")));
    TamrockSetup setup;
    // The setup directory serves as the source directory too, so the lists, the INI and the
    // libraries go into the same place.
    for (const char* name : {"ODBCFile.dat", "ODBCSrce.dat", "SETUP.INI", "tamtext.dll",
                             "tamxls.dll", "tamcore.dll", "tamsetup.dll"}) {
        ASSERT_TRUE(Copy(apptest::ExampleSetupFile(name), setup / name)) << name;
    }
    test::TempDir logs;
    const std::string sys = apptest::SystemDir();
    const std::string ini = setup / "SETUP.INI";
    // Held the way a running program holds a library it uses: others may read it, so
    // its version is known, but not write it.
    ScopedFileHandle inUse(CreateFileA(tamcore.Path().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse.IsValid());

    struct Row {
        const char* options;
        DWORD exitCode;
        const char* tamtextOutcome;
        const char* tamtextReason;
    };
    // The order of the rows matters, because the second run works on what the first one left:
    // tamtext.dll is up to date by then and the replacement of tamcore.dll is already waiting.
    // /RESTARTEXITCODE=7 turns the exit codes on by itself, so the second row does without
    // /EXITCODES.
    const Row rows[] = {
        {"/SILENT /SUPPRESSMSGBOXES /EXITCODES", 3010, "installed", "no installed file"},
        {"/RESTARTEXITCODE=7 /SUPPRESSMSGBOXES", 7, "up-to-date", "the same version and size"},
    };
    // Empty during the first row and set at its end. The expressions below test it to tell the two
    // runs apart.
    std::string firstTemporary;
    for (const Row& row : rows) {
        const std::string label = row.options;
        // The logs are named after the exit codes, 3010.log and 7.log, so the second run does not
        // replace the first one's log.
        const std::string log = logs / (std::to_string(row.exitCode) + ".log");
        const std::string options = std::string(row.options) + " /LOG=\"" + log + "\"";
        RunOptions run;
        // The fields are passed with blanks around the bars here, while the expected start line
        // has none: the run has to trim them.
        run.tail = setup.Dir() + " | | " + ini + " | " + options;
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << label;
        EXPECT_EQ(result.exitCode, row.exitCode) << label;
        EXPECT_TRUE(result.boxes.empty()) << label;

        const std::vector<std::string> lines = AfterStart(
            ReadLogLines(log), "normal", Fields(setup.Dir(), "", ini, options), false, label);
        // Eight lines: four files, the manager, two drivers and the end. The assertion has to stop
        // the test on a shorter log, because lines[2], the line of tamcore.dll, is read next.
        ASSERT_EQ(lines.size(), 8u) << label << "\n" << JoinLines(lines);
        // The second run finds the first run's copy waiting, as new as its own: it leaves
        // it to the next start.
        const std::string temporary =
            firstTemporary.empty() ? ParseLogLine(lines[2]).Item("temporary") : firstTemporary;
        // The waiting copy has to lie directly in the system directory. Its full path is six
        // characters longer than the directory's, one for the backslash and five for the name: 19
        // characters for C:\\windows\\system32 make 25.
        EXPECT_EQ(temporary.substr(0, sys.size() + 1), sys + "\\") << label;
        EXPECT_EQ(temporary.size(), sys.size() + 6) << label;
        EXPECT_EQ(test::ReadFileBytes(temporary), test::ReadFileBytes(setup / "tamcore.dll"))
            << label << ": the copy that waits for the next start";
        const std::string tamcore =
            firstTemporary.empty()
                ? FileLine("tamcore.dll", "scheduled", setup / "tamcore.dll", sys + "\\tamcore.dll",
                           "1.1.0.0", "1.0.0.0", "the source's version is newer",
                           "; in-use=yes; temporary=" + temporary)
                : FileLine("tamcore.dll", "waiting", setup / "tamcore.dll", sys + "\\tamcore.dll",
                           "1.1.0.0", "1.0.0.0", "a file as new or newer waits for the next start",
                           "; pending=delete; pending=replace by " + firstTemporary +
                               "; waiting-version=1.1.0.0; pending-action=kept");
        // The installed version of tamtext.dll and tamsetup.dll is empty in the first run and
        // equals the source's in the second. A manager that succeeds has no detail, yet its line
        // keeps the last tab. The outcome is "restart-pending" in both runs, since the replacement
        // still waits in the second.
        const std::vector<std::string> expected = {
            FileLine("tamtext.dll", row.tamtextOutcome, setup / "tamtext.dll",
                     sys + "\\tamtext.dll", "1.2.30.0", firstTemporary.empty() ? "" : "1.2.30.0",
                     row.tamtextReason),
            FileLine("tamxls.dll", "kept-newer", setup / "tamxls.dll", sys + "\\tamxls.dll",
                     "2.1.0.0", "2.5.0.0", "the installed version is newer"),
            tamcore,
            // The drivers' setup library, installed as the drivers are.
            FileLine("tamsetup.dll", row.tamtextOutcome, setup / "tamsetup.dll",
                     sys + "\\tamsetup.dll", "1.0.0.0", firstTemporary.empty() ? "" : "1.0.0.0",
                     row.tamtextReason),
            "manager\tODBC Driver Manager\tregistered\t",
            "driver\tTamrock Sample Text Driver\tregistered\t" +
                KeywordsItem("Tamrock Sample Text Driver",
                             "Driver=tamtext.dll%00Setup=tamsetup.dll"),
            "driver\tTamrock Sample Sheet Driver\tregistered\t" +
                KeywordsItem("Tamrock Sample Sheet Driver",
                             "Driver=tamxls.dll%00Setup=tamsetup.dll"),
            "end\ttamrock\trestart-pending\texit-code=" + std::to_string(row.exitCode),
        };
        EXPECT_EQ(JoinLines(lines), JoinLines(expected)) << label;
        // The second row uses this name instead of reading one from its own line, which has no
        // "temporary" item. That also proves that the second run made no further copy.
        firstTemporary = temporary;
    }
    // The log only claims the registration, so the registry is looked at as well. The values just
    // have to exist; their contents are not compared.
    EXPECT_TRUE(apptest::ReadRegistryString(
                    HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\Tamrock Sample Text Driver",
                    "Driver")
                    .found);
    // Registered with its setup library, a file of the system directory.
    EXPECT_TRUE(
        apptest::ReadRegistryString(
            HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\Tamrock Sample Text Driver", "Setup")
            .found);
}

// The exit codes of real runs: what each outcome gives with and without exit codes.
TEST(DeploymentRun, ExitCodesTellTheOutcome) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    TamrockSetup setup;
    test::TempDir source;
    const std::string name = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard installed(name);
    // Declared after the guard of the installed file, so that the replacements scheduled by the
    // held rows are carried out before the guard puts that file back.
    RestartAtEnd restart;
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), source / name));
    setup.WriteFileList(name + "\n");
    setup.WriteDriverList("Exit code driver|K=V\n");
    struct Row {
        const char* options;
        bool held;           // the installed file, older, held open: it is scheduled
        const char* results; // of the stand-in installer's calls
        DWORD exitCode;
    };
    const Row rows[] = {
        {"/EXITCODES", false, "", 0},
        {"/EXITCODES", true, "", 3010},
        {"/EXITCODES /SUPPRESSMSGBOXES", false, "1,0", 1603},
        {"/EXITCODES /SUPPRESSMSGBOXES", true, "0", 1603}, // a failure outweighs the restart
        {"/RESTARTEXITCODE=7", true, "", 7},
        {"/RESTARTEXITCODE=00000000007", true, "", 7}, // the value counts, not the digits
        {"/SILENT", true, "1,0", 0},                   // without exit codes: 0 whatever happened
    };
    for (const Row& row : rows) {
        const std::string label =
            std::string(row.options) + (row.held ? ", held" : "") + ", results " + row.results;
        // Each row begins with the older version again, since a row without a holder has replaced
        // it. This has to come before the lock, which would keep the test itself from writing the
        // file. No restart takes place between rows, so a replacement scheduled by one may still
        // be pending in the next.
        ASSERT_TRUE(installed.Install(apptest::FixtureDll("2.9.0.0"))) << label;
        // Created for the held rows alone and destroyed at the end of the loop body, after the run
        // is over, so the file is free again for the next row's Install.
        std::unique_ptr<test::LockedFile> holder;
        if (row.held) {
            holder.reset(new test::LockedFile(installed.Path()));
            ASSERT_TRUE(holder->IsLocked()) << label;
        }
        RunOptions run;
        run.tail = source.Path() + "|||" + row.options;
        run.environment = recorder.Environment(row.results);
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << label;
        EXPECT_EQ(result.exitCode, row.exitCode) << label;
    }
}

// What a run may change, read whole for a comparison before and after a dry run.
struct MachineState {
    std::string systemFiles;  // every file under the system directory: name, size, time
    std::string listedFiles;  // the bytes of the files a run concerns
    std::string odbcinst;     // the ODBCINST.INI registry tree
    std::string wininit;      // WININIT.INI
    std::string pendingMoves; // PendingFileRenameOperations
};

// Appends one line for each entry below directory, the subdirectories after the entries of their
// parent. The order is the one the search gives, without sorting, so two listings are equal only
// if that order is the same as well.
void ListTree(const std::string& directory, std::string& out) {
    WIN32_FIND_DATAA data;
    ScopedFindHandle find(FindFirstFileA((directory + "\\*").c_str(), &data));
    // A directory that is absent or cannot be read adds no line and reports no failure.
    if (!find.IsValid()) {
        return;
    }
    std::vector<std::string> subdirectories;
    do {
        const std::string name = data.cFileName;
        // These two entries stand for the directory itself and its parent; following them would
        // make the recursion endless.
        if (name == "." || name == "..") {
            continue;
        }
        // Subdirectories are collected at first and entered after the search has been closed. They
        // get a line of their own as well, so an empty directory that appears is noticed.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            subdirectories.push_back(directory + "\\" + name);
        }
        // The attributes are part of the line too, so that a read-only bit set or cleared shows
        // even when name, size and time stay the same.
        out += directory + "\\" + name + " " + std::to_string(data.nFileSizeLow) + " " +
               std::to_string(data.ftLastWriteTime.dwLowDateTime) + " " +
               std::to_string(data.dwFileAttributes) + "\n";
    } while (FindNextFileA(find.Get(), &data));
    find.Close(); // one search open at a time down the tree
    for (const std::string& subdirectory : subdirectories) {
        ListTree(subdirectory, out);
    }
}

// Appends the key's path, its values and then its subkeys, depth first. A missing key gets a line
// of its own, so a run that creates the key, even an empty one, makes the dump differ.
void DumpKey(HKEY root, const std::string& path, std::string& out) {
    ScopedRegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        out += path + " (missing)\n";
        return;
    }
    out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        // A value name has at most 16383 characters, which leaves room for the terminator. The two
        // buffers take 80 KB of stack, and the function calls itself for each level of subkeys.
        char name[16384];
        BYTE data[65536];
        // RegEnumValueA overwrites both sizes with the lengths it found, so they have to be set to
        // the full room again before each call.
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key.Get(), i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        // The strings are built with explicit lengths, because the data may contain NUL bytes and
        // a REG_SZ value usually ends in one.
        out += std::string(name, nameSize) + " " + std::to_string(type) + " " +
               std::string(reinterpret_cast<char*>(data), dataSize) + "\n";
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        // The name of a key has at most 255 characters, so 256 bytes hold it with its terminator.
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key.Get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, nameSize);
    }
    key.Close(); // one key open at a time down the tree
    for (const std::string& subkey : subkeys) {
        DumpKey(root, path + "\\" + subkey, out);
    }
}

// Takes the snapshot that ExpectSameState compares. The paths in listed are those of the files the
// run may replace. Nothing here reports a failure; what cannot be read is just recorded as absent
// or empty.
MachineState ReadMachineState(const std::vector<std::string>& listed) {
    MachineState state;
    ListTree(apptest::SystemDir(), state.systemFiles);
    for (const std::string& path : listed) {
        // Identify gives "missing" for a file that does not exist, so a file that appears or
        // vanishes changes this text as well.
        state.listedFiles += path + ": " + apptest::Identify(path) + "\n";
    }
    DumpKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI", state.odbcinst);
    state.wininit = test::ReadFileBytes(test::WindowsDir() + "\\wininit.ini");
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS) {
        DWORD size = 0;
        // The first call passes no buffer and gives the size, the second reads the bytes. The
        // value is a list of strings with NULs in between, hence the raw bytes. Where there is no
        // value the string stays empty, and a newly scheduled move shows as a difference.
        if (RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, nullptr, nullptr,
                             &size) == ERROR_SUCCESS) {
            state.pendingMoves.resize(size);
            RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&state.pendingMoves[0]), &size);
        }
    }
    return state;
}

void ExpectSameState(const MachineState& before, const MachineState& after) {
    // Compared with == inside EXPECT_TRUE so that a difference does not print two listings of the
    // whole system directory. The other parts are short enough to be shown.
    EXPECT_TRUE(before.systemFiles == after.systemFiles) << "the system directory changed";
    EXPECT_EQ(before.listedFiles, after.listedFiles);
    EXPECT_EQ(before.odbcinst, after.odbcinst);
    EXPECT_EQ(before.wininit, after.wininit);
    EXPECT_EQ(before.pendingMoves, after.pendingMoves);
}

// A log line reduced to the decision it records: what a dry run and the real run that
// follows must agree on. The dry run's "planned" is the real run's "registered"; the
// temporary name of a scheduled file exists only in the real run.
std::string Decision(const std::string& line) {
    LogLine parsed = ParseLogLine(line);
    // The start lines differ by design, in the options and in the dry-run item, so just the kind
    // of the line is kept.
    if (parsed.kind == "start") {
        return "start";
    }
    if (parsed.outcome == "planned") {
        parsed.outcome = "registered";
    }
    // Splits the detail at "; " and joins it again without the temporary item: "source=a;
    // in-use=yes; temporary=b" becomes "source=a; in-use=yes". A message that contains "; " itself
    // is split and rejoined unchanged. After the last item start lies beyond the end, which ends
    // the loop.
    std::string detail;
    size_t start = 0;
    while (start < parsed.detail.size()) {
        size_t end = parsed.detail.find("; ", start);
        end = end == std::string::npos ? parsed.detail.size() : end;
        const std::string item = parsed.detail.substr(start, end - start);
        if (item.compare(0, 10, "temporary=") != 0) {
            detail += (detail.empty() ? "" : "; ") + item;
        }
        start = end + 2;
    }
    return parsed.kind + "\t" + parsed.subject + "\t" + parsed.outcome + "\t" + detail;
}

std::vector<std::string> Decisions(const std::vector<std::string>& lines) {
    std::vector<std::string> decisions;
    // One decision for each line in the same order, so a line missing from one of two logs makes
    // the comparison fail as well.
    std::transform(lines.begin(), lines.end(), std::back_inserter(decisions), Decision);
    return decisions;
}

// The dry run comes first, between two snapshots that have to be equal. The real run then starts
// from the same untouched state, which is what allows the decisions of the two logs to be compared
// line by line. The other order would not work, because the real run changes the versions the
// decisions depend on.
TEST(DeploymentRun, DryRunChangesNothingAndForetellsTheRealRun) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    WininitGuard wininit;
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const std::string fresh = test::UniqueName("tmkf") + ".dll";
    const std::string newer = test::UniqueName("tmkn") + ".dll";
    const std::string same = test::UniqueName("tmks") + ".dll";
    const std::string held = apptest::UniqueShortName("dll");
    const std::string missing = test::UniqueName("tmkm") + ".dll";
    apptest::PrefixFileGuard freshInstalled(fresh);
    apptest::PrefixFileGuard newerInstalled(newer);
    apptest::PrefixFileGuard sameInstalled(same);
    apptest::PrefixFileGuard heldInstalled(held);
    apptest::PrefixFileGuard missingInstalled(missing);
    RestartAtEnd restart;
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / fresh));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), source / newer));
    ASSERT_TRUE(newerInstalled.Install(apptest::FixtureDll("3.0.28.22")));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.10.0.0"), source / same));
    ASSERT_TRUE(sameInstalled.Install(apptest::FixtureDll("2.10.0.0")));
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), source / held));
    ASSERT_TRUE(heldInstalled.Install(apptest::FixtureDll("2.9.0.0")));
    setup.WriteFileList(fresh + "\n" + newer + "\n" + same + "\n" + held + "\n" + missing + "\n");
    setup.WriteDriverList("Dry one|Driver=one.dll\nDry two|Driver=two.dll|Setup=x.dll\n");
    const std::vector<std::string> listed = {freshInstalled.Path(), newerInstalled.Path(),
                                             sameInstalled.Path(), heldInstalled.Path(),
                                             missingInstalled.Path()};
    // Locked after the older version has been installed and kept so through both runs, so that the
    // file is in use for each. It is released before restart, declared earlier, carries out the
    // replacement.
    test::LockedFile inUse(heldInstalled.Path());
    ASSERT_TRUE(inUse.IsLocked());

    // Without /LOG a dry run logs to tamrock.log in the temporary directory.
    char temp[MAX_PATH + 1] = {};
    // GetTempPathA returns the directory with a backslash at its end, so the file name is appended
    // directly.
    GetTempPathA(sizeof temp, temp);
    const std::string dryLog = std::string(temp) + "tamrock.log";
    // An old log at this place could be taken for the one of this run if the run wrote none.
    DeleteFileA(dryLog.c_str());
    const MachineState before = ReadMachineState(listed);
    RunOptions dry;
    // Neither /SILENT nor /SUPPRESSMSGBOXES is given, and the checks below still expect no window
    // and no box from the dry run.
    dry.tail = source.Path() + "|||/WHATIF /EXITCODES";
    dry.environment = recorder.Environment();
    recorder.Clear();
    const TamrockRun dryRun = setup.Run(dry);
    ASSERT_TRUE(dryRun.finished);
    EXPECT_EQ(dryRun.exitCode, 1603u) << "the missing source would fail";
    EXPECT_EQ(dryRun.windowsCreated, std::vector<std::string>{});
    EXPECT_TRUE(dryRun.boxes.empty());
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{})
        << "no call, and the installer library is not even loaded";
    ExpectSameState(before, ReadMachineState(listed));
    const std::vector<std::string> dryLines = ReadLogLines(dryLog);
    DeleteFileA(dryLog.c_str());
    // Only the start line is checked here, and the returned rest is dropped: the remaining lines
    // are compared with those of the real run further down.
    AfterStart(dryLines, "normal", Fields(source.Path(), "", "", "/WHATIF /EXITCODES"), true,
               "dry run");
    // The start, five files, the manager, two drivers and the end make ten lines. Index 4 is the
    // fourth file of the list, the held one.
    ASSERT_EQ(dryLines.size(), 10u) << JoinLines(dryLines);
    EXPECT_EQ(ParseLogLine(dryLines[4]).Item("in-use"), "yes") << dryLines[4];

    RunOptions real;
    const std::string realLog = logs / "real.log";
    // /EXITCODES is given here as in the dry run, because the end line contains the exit code and
    // Decision keeps it. The other options may differ, since they appear in the start line alone.
    real.tail = source.Path() + "|||/SUPPRESSMSGBOXES /EXITCODES /LOG=" + realLog;
    real.environment = recorder.Environment();
    const TamrockRun realRun = setup.Run(real);
    ASSERT_TRUE(realRun.finished);
    EXPECT_EQ(realRun.exitCode, 1603u);
    EXPECT_EQ(JoinLines(Decisions(ReadLogLines(realLog))), JoinLines(Decisions(dryLines)));
    EXPECT_EQ(apptest::Identify(freshInstalled.Path()), "fixture 2.50.3904");
}

// A source held open without sharing cannot be copied, nor copied aside for the next
// start: the dry run foretells the failure of the real run, and neither calls the
// destination in use when it is not there or not held.
TEST(DeploymentRun, ASourceHeldOpenFailsInTheForecastAsInTheRealRun) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    WininitGuard wininit;
    RestartAtEnd restart; // for a run that scheduled a replacement after all
    test::TempDir logs;
    struct Row {
        const char* label;
        bool administrative;
        const char* installed; // the fixture at the destination first; null: none
    };
    // Each of the two branches is tried with and without an existing destination, since a failed
    // copy could be mistaken for a destination in use in either case.
    const Row rows[] = {
        {"normal run, no destination", false, nullptr},
        {"normal run, an older destination", false, "2.9.0.0"},
        {"administrative run, no destination", true, nullptr},
        {"administrative run, a destination", true, "2.9.0.0"},
    };
    for (const Row& row : rows) {
        TamrockSetup setup;
        test::TempDir source;
        test::TempDir admin;
        const std::string name = test::UniqueName("tmkh") + ".dll";
        apptest::PrefixFileGuard installed(name);
        // An administrative run copies into the directory given in the second field, a normal one
        // into the system directory.
        const std::string destination = row.administrative ? admin / name : installed.Path();
        ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), source / name)) << row.label;
        if (row.installed) {
            ASSERT_TRUE(Copy(apptest::FixtureDll(row.installed), destination)) << row.label;
        }
        setup.WriteFileList(name + "\r\n");
        setup.WriteDriverList("");
        const std::string ini = setup / "setup.ini";
        test::WriteFileBytes(ini, row.administrative ? "[Setup]\r\nInstallType=Adminstrative\r\n"
                                                     : "[Setup]\r\nInstallType=Normal\r\n");
        // The lock has to follow the Copy that creates the source, and it lasts for both runs of
        // the row.
        test::LockedFile holder(source / name);
        ASSERT_TRUE(holder.IsLocked()) << row.label;
        std::vector<std::string> decisions[2];
        // The dry run goes first, so that the real run finds the same state. Its decisions are
        // stored at index 0, those of the real run at index 1.
        for (const bool dry : {true, false}) {
            const std::string label = std::string(row.label) + (dry ? ", dry run" : ", real run");
            const std::string log = logs / (dry ? "dry.log" : "real.log");
            RunOptions run;
            // The administrative directory is passed in the normal rows too. The InstallType of
            // the INI decides which branch is taken, not the presence of that field.
            run.tail = source.Path() + "|" + admin.Path() + "|" + ini + "|/SILENT /EXITCODES " +
                       (dry ? "/WHATIF " : "") + "/LOG=" + log;
            run.environment = recorder.Environment();
            const TamrockRun result = setup.Run(run);
            ASSERT_TRUE(result.finished) << label;
            EXPECT_EQ(result.exitCode, 1603u) << label;
            const std::vector<std::string> lines = ReadLogLines(log);
            // The shortest log, that of an administrative run, has a start line, one file line and
            // an end line. lines[1] is read next, so a shorter one has to stop the test.
            ASSERT_GE(lines.size(), 3u) << label;
            const LogLine file = ParseLogLine(lines[1]);
            EXPECT_EQ(file.kind + " " + file.outcome, "file failed") << label << "\n" << lines[1];
            // The item has to be absent altogether, whatever its value would be, since nothing
            // holds the destination open.
            bool inUse = false;
            file.Item("in-use", &inUse);
            EXPECT_FALSE(inUse) << label << "\n" << lines[1];
            EXPECT_EQ(file.Item("error"), "the replacement could not be scheduled: " +
                                              apptest::LoggedErrorDetail(ERROR_SHARING_VIOLATION))
                << label;
            decisions[dry ? 0 : 1] = Decisions(lines);
        }
        EXPECT_EQ(JoinLines(decisions[0]), JoinLines(decisions[1])) << row.label;
        EXPECT_EQ(apptest::Identify(destination),
                  row.installed ? std::string("fixture ") + row.installed : "missing")
            << row.label;
    }
}

// Both runs are compared with the same expected lines, so the dry run has to describe the copy and
// the failure exactly as the real run reports them. The dry run comes first, because the
// destination directory must not exist yet when its absence is checked.
TEST(DeploymentRun, AdministrativeDryRunForetellsTheCopies) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir destination;
    test::TempDir logs;
    test::WriteFileBytes(source / "plain.txt", "plain text");
    setup.WriteFileList("plain.txt\nmissing.txt\n");
    // With InstallType spelt this way the start line is expected to name the branch
    // "administrative".
    test::WriteFileBytes(setup / "setup.ini", "[Setup]\r\nInstallType=Adminstrative\r\n");
    // Not created here: the real run has to create it, while the dry run must not. The blank in
    // the name shows that a field of the tail needs no quotes.
    const std::string target = destination / "new dir";
    // Ends in "options=" so that each row can append its own options, which contain the log path.
    const std::string fields = "source=" + source.Path() + "; admin=" + target +
                               "; ini=" + (setup / "setup.ini") + "; options=";
    // The lines of an administrative run have no versions and no reason, and there are none for
    // the manager or the drivers. The missing file fails after plain.txt has been copied. The dry
    // run says "copied" as well, although it copies nothing.
    const std::vector<std::string> expected = {
        "file\tplain.txt\tcopied\tsource=" + (source / "plain.txt") + "; destination=" + target +
            "\\plain.txt",
        "file\tmissing.txt\tfailed\tsource=" + (source / "missing.txt") + "; destination=" +
            target + "\\missing.txt; error=" + apptest::LoggedErrorDetail(ERROR_FILE_NOT_FOUND),
        "end\ttamrock\tfailed\texit-code=1603",
    };
    struct Row {
        const char* label;
        const char* options;
        bool dry;
    };
    const Row rows[] = {{"dry run", "/WHATIF /EXITCODES", true}, {"real run", "/EXITCODES", false}};
    for (const Row& row : rows) {
        const std::string options = std::string(row.options) + " /LOG=" + (logs / "run.log");
        RunOptions run;
        run.tail = source.Path() + "|" + target + "|" + (setup / "setup.ini") + "|" + options;
        run.environment = recorder.Environment();
        recorder.Clear();
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << row.label;
        EXPECT_EQ(result.exitCode, 1603u) << row.label;
        // An administrative run makes no call to the installer, not even the real one.
        EXPECT_EQ(recorder.Calls(), std::vector<std::string>{}) << row.label;
        EXPECT_EQ(test::PathExists(target), !row.dry) << row.label << ": a dry run creates nothing";
        EXPECT_EQ(JoinLines(AfterStart(ReadLogLines(logs / "run.log"), "administrative",
                                       fields + options, row.dry, row.label)),
                  JoinLines(expected))
            << row.label;
    }
    // The content left by the real run, the last of the two rows.
    EXPECT_EQ(test::ReadFileBytes(target + "\\plain.txt"), "plain text");
}

// A log that cannot be written leaves the run exactly as it is without /LOG.
TEST(DeploymentRun, ALogThatCannotBeWrittenChangesNothingElse) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    test::TempDir logs;
    const std::string readOnly = logs / "read-only.log";
    test::WriteFileBytes(readOnly, "kept");
    // The attribute makes opening the file for writing fail. It is cleared again at the end of the
    // test.
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string held = logs / "held.log";
    test::WriteFileBytes(held, "kept");
    test::LockedFile holder(held);
    ASSERT_TRUE(holder.IsLocked());
    struct Row {
        const char* label;
        std::string log;
    };
    const Row rows[] = {
        {"missing directory", logs / "missing\\run.log"},
        {"read-only file", readOnly},
        {"held open", held},
    };
    for (const Row& row : rows) {
        TamrockSetup setup;
        test::TempDir source;
        const std::string name = test::UniqueName("tmkl") + ".dll";
        apptest::PrefixFileGuard installed(name);
        ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / name)) << row.label;
        setup.WriteFileList(name + "\n");
        setup.WriteDriverList("Logless|K=V\n");
        RunOptions run;
        run.tail = source.Path() + "|||/EXITCODES /LOG=" + row.log;
        // The manager fails and the driver succeeds. That gives one box and 1603, and a failed
        // call for which an open log would ask the installer for its error.
        run.environment = recorder.Environment("0");
        recorder.Clear();
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << row.label;
        EXPECT_EQ(result.exitCode, 1603u) << row.label;
        // boxes[0] is read next, so an empty list has to stop the test.
        ASSERT_EQ(result.boxes.size(), 1u) << row.label;
        EXPECT_EQ(result.boxes[0].text, "ODBC Driver Manager could not be properly installed.");
        // The exact list of calls shows that no query of the installer's error was added. The
        // explicit length 13 is needed because a string built from the bare literal would stop at
        // its first NUL: 7 characters, a NUL, 3 characters, a NUL, and the literal's own
        // terminator as the second closing NUL.
        EXPECT_EQ(recorder.Calls(),
                  (std::vector<std::string>{
                      apptest::DriverManagerCall("visible"),
                      apptest::KeywordCall(std::string("Logless\0K=V\0", 13), "visible"),
                      apptest::DetachLine("absent")}))
            << row.label << ": no call of SQLInstallerError either";
        EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.50.3904") << row.label;
    }
    EXPECT_FALSE(test::PathExists(logs / "missing")) << "the log's directory is not created";
    EXPECT_EQ(test::ReadFileBytes(readOnly), "kept");
    // Windows refuses to delete a read-only file, so the attribute has to go before the temporary
    // directory is removed.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A log whose path names a file that the run reads or writes, a file that is not a log
// of tamrock, or a device is not written: the run goes on as without a log and every
// such file keeps its bytes. An earlier log of tamrock and an empty file are replaced.
TEST(DeploymentRun, ALogPathNamingAFileOfTheRunOrADeviceGetsNoLog) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir other;
    const std::string fresh = test::UniqueName("tmkf") + ".dll";
    const std::string newer = test::UniqueName("tmkn") + ".dll";
    const std::string missing = test::UniqueName("tmkm") + ".dll";
    apptest::PrefixFileGuard freshInstalled(fresh);
    apptest::PrefixFileGuard newerInstalled(newer);
    apptest::PrefixFileGuard missingInstalled(missing);
    RestartAtEnd restart; // for a run that scheduled a replacement after all
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / fresh));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), source / newer));
    ASSERT_TRUE(newerInstalled.Install(apptest::FixtureDll("3.510.3002.13")));
    setup.WriteFileList(fresh + "\r\n" + newer + "\r\n" + missing + "\r\n");
    setup.WriteDriverList("Log path driver|K=V\r\n");
    const std::string ini = setup / "setup.ini";
    test::WriteFileBytes(ini, "[Setup]\r\nInstallType=Normal\r\n");
    const std::string notes = other / "notes.txt";
    test::WriteFileBytes(notes, "my notes\r\n");
    const std::string earlierLog = other / "earlier.log";
    const std::string emptyFile = other / "empty.log";
    ASSERT_TRUE(CreateDirectoryA((setup / "sub").c_str(), nullptr)); // sub\COM1.log is COM1
    // The files that a wrongly accepted log path would overwrite. Their bytes are saved once,
    // written back before each row and compared after it.
    const std::vector<std::string> kept = {
        setup / "ODBCFile.dat", setup / "ODBCSrce.dat", ini,  source / fresh,
        source / newer,         newerInstalled.Path(),  notes};
    std::vector<std::string> keptBytes;
    for (const std::string& path : kept) {
        keptBytes.push_back(test::ReadFileBytes(path));
    }
    struct Row {
        const char* label;
        std::string log;
        bool logged;
    };
    // The spellings rely on how Windows resolves paths: case does not count, a trailing dot is
    // dropped, a short name stands for the long one, and ".." climbs from the current directory
    // before the setup directory's own name leads back down. The last two rows are the opposite
    // case, files that a log may replace.
    const Row rows[] = {
        {"the file list", setup / "ODBCFile.dat", false},
        {"the file list with a trailing dot", setup / "ODBCFile.dat.", false},
        {"the driver list", setup / "odbcsrce.DAT", false},
        {"the INI, relative, climbing, in upper case",
         "..\\" + setup.Dir().substr(setup.Dir().rfind('\\') + 1) + "\\SETUP.INI", false},
        {"a listed source by its short name", test::ShortPath(source / fresh), false},
        {"a listed source that is missing", source / missing, false},
        {"a destination not installed yet", freshInstalled.Path(), false},
        {"a newer installed destination", newerInstalled.Path(), false},
        {"a file that is not a log", notes, false},
        {"AUX", "AUX", false},
        {"COM1", "COM1", false},
        {"\\\\.\\COM1", "\\\\.\\COM1", false},
        {"a device name below a directory", "sub\\COM1.log", false},
        {"an earlier log", earlierLog, true},
        {"an empty file", emptyFile, true},
    };
    for (const Row& row : rows) {
        // The previous row has installed this file, while the rows need it absent, above all the
        // one that names it as the log.
        ASSERT_TRUE(freshInstalled.Remove()) << row.label;
        ASSERT_TRUE(missingInstalled.Remove()) << row.label;
        for (size_t i = 0; i < kept.size(); ++i) {
            test::WriteFileBytes(kept[i], keptBytes[i]); // each row on its own
        }
        // Should a row have written its log to this path, the later rows would find a source that
        // is meant to be missing.
        DeleteFileA((source / missing).c_str());
        // The first line of this text is a start line of tamrock, unlike the text in notes.txt. It
        // is written anew for each row because the run that logs here replaces it.
        test::WriteFileBytes(earlierLog, "start\ttamrock\tnormal\t\r\nend\ttamrock\tdone\t\r\n");
        test::WriteFileBytes(emptyFile, "");
        RunOptions run;
        run.tail = source.Path() + "||" + ini + "|/SILENT /SUPPRESSMSGBOXES /EXITCODES /LOG=\"" +
                   row.log + "\"";
        // A failing manager is what makes the log visible in the calls: with an open log the run
        // asks for the installer's error, without one it does not.
        run.environment = recorder.Environment("0");
        recorder.Clear();
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << row.label;
        EXPECT_EQ(result.exitCode, 1603u) << row.label << ": the missing source, the manager";
        EXPECT_EQ(apptest::Identify(freshInstalled.Path()), "fixture 2.50.3904") << row.label;
        EXPECT_FALSE(test::PathExists(source / missing)) << row.label;
        EXPECT_FALSE(test::PathExists(missingInstalled.Path())) << row.label;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(test::ReadFileBytes(kept[i]), keptBytes[i]) << row.label << ": " << kept[i];
        }
        // The installer is asked for the errors of its failed call only for an open log.
        const std::vector<std::string> calls = recorder.Calls();
        // The 17 characters compared are the name SQLInstallerError, so a call matches whatever
        // arguments follow it.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) {
                                    return call.compare(0, 17, "SQLInstallerError") == 0;
                                }) > 0,
                  row.logged)
            << row.label << "\n"
            << JoinLines(calls);
        // Counted from the end, because the queries of an open log come in between and shift the
        // earlier positions. The driver's call is the last but one. The length 21 is made up of 15
        // characters, a NUL, 3 characters and two NULs.
        EXPECT_EQ(calls.size() > 2 ? calls[calls.size() - 2] : "",
                  apptest::KeywordCall(std::string("Log path driver\0K=V\0", 21), "absent"))
            << row.label;
        // The first and the last line show that the log of this run took the place of the earlier
        // one or of the empty file.
        if (row.logged) {
            const std::vector<std::string> lines = ReadLogLines(row.log);
            ASSERT_FALSE(lines.empty()) << row.label;
            EXPECT_EQ(ParseLogLine(lines.front()).kind, "start") << row.label;
            EXPECT_EQ(lines.back(), "end\ttamrock\tfailed\texit-code=1603") << row.label;
        }
    }
}

// How Wine's drive Z: (the root of the Unix file system) spells path, a path of the
// prefix's drive C:.
std::string ZDrivePath(const std::string& path) {
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    // The function is an extension of Wine's kernel32 and absent from Windows, so it is looked up
    // at run time. The step through void* avoids a compiler warning about casting between
    // unrelated function types.
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // The pointer is called right below, so this relies on test::Fail not returning.
    if (!unixFileName) {
        test::Fail("no wine_get_unix_file_name");
    }
    // Each byte becomes one wide character, which is right for ASCII paths only.
    std::wstring wide(path.begin(), path.end());
    // Wine allocates the name on the process heap and leaves it to the caller, so it is freed with
    // HeapFree and not with free or delete. A null result does not reach the deleter.
    const std::unique_ptr<char, void (*)(char*)> unixPath(
        unixFileName(wide.c_str()), [](char* p) { HeapFree(GetProcessHeap(), 0, p); });
    if (!unixPath) {
        test::Fail("no Unix name for %s", path.c_str());
    }
    return test::WinPath(unixPath.get());
}

// A file of the run that a log could fill without losing a byte (an empty list, a
// destination not installed yet) spelt another way than the run spells it: no log is
// written there, and the next run reads no log's lines as its drivers.
TEST(DeploymentRun, ALogPathSpellingAFileOfTheRunAnotherWayGetsNoLog) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir other;
    const std::string fresh = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard installed(fresh);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / fresh));
    setup.WriteFileList(fresh + "\r\n");
    setup.WriteDriverList(""); // this setup registers no driver
    const std::string drivers = setup / "ODBCSrce.dat";
    const std::string linked = other / "linked.log";
    // A hard link is a second name of the same file, so its path has nothing in common with that
    // of the driver list. It can only be made within one volume, so both temporary directories
    // have to lie on the same one.
    ASSERT_TRUE(CreateHardLinkA(linked.c_str(), drivers.c_str(), nullptr)) << GetLastError();
    RestartAtEnd restart; // for a run that scheduled the destination's replacement after all
    struct Row {
        const char* label;
        std::string log;
        bool logged;
    };
    // The last row is the opposite case: a plain new file on drive Z: does get its log, so a
    // refusal in the others is not due to the drive. The row before it spells just the Windows
    // directory through Z: and continues in another case.
    const Row rows[] = {
        {"the driver list through another hard link", linked, false},
        {"the driver list on drive Z:", ZDrivePath(drivers), false},
        {"a destination not installed yet on drive Z:", ZDrivePath(installed.Path()), false},
        {"a destination not installed yet below a directory on drive Z:",
         ZDrivePath(test::WindowsDir()) + "\\SYSTEM32\\" + fresh, false},
        {"a new file beside it on drive Z:", ZDrivePath(other / "run.log"), true},
    };
    for (const Row& row : rows) {
        // The previous row has installed the file, and two of the rows need a destination that
        // does not exist yet.
        ASSERT_TRUE(installed.Remove()) << row.label;
        DeleteFileA((other / "run.log").c_str());
        test::WriteFileBytes(drivers, ""); // emptied in place: the link stays
        RunOptions run;
        run.tail =
            source.Path() + "|||/SILENT /SUPPRESSMSGBOXES /EXITCODES /LOG=\"" + row.log + "\"";
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << row.label;
        EXPECT_EQ(result.exitCode, 0u) << row.label;
        // An empty list shows that no log went through the link or through drive Z:. Lines left
        // here would be read as drivers by a later run.
        EXPECT_EQ(test::ReadFileBytes(drivers), "") << row.label << ": the driver list";
        EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.50.3904") << row.label;
        if (row.logged) {
            const std::vector<std::string> lines = ReadLogLines(row.log);
            ASSERT_FALSE(lines.empty()) << row.label;
            EXPECT_EQ(lines.back(), "end\ttamrock\tdone\texit-code=0") << row.label;
        }
    }
    ASSERT_TRUE(DeleteFileA(linked.c_str()));
}

// Wine's crash dialog turned off for the scope (HKCU\Software\Wine\WineDbg value
// ShowCrashDialog = 0), so that a crashing program ends at once; the old value is put
// back at the end.
class NoCrashDialog {
  public:
    NoCrashDialog() {
        // The key is created if it does not exist yet, and the handle stays open because the
        // destructor writes through it.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            m_key.Receive(), nullptr) != ERROR_SUCCESS) {
            test::Fail("cannot open HKCU\\%s", kKey);
        }
        DWORD size = sizeof m_old;
        // Whether there was a value decides what the destructor does, so it is recorded before the
        // value is overwritten.
        m_hadValue = RegQueryValueExA(m_key.Get(), kValue, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&m_old), &size) == ERROR_SUCCESS;
        const DWORD off = 0;
        if (RegSetValueExA(m_key.Get(), kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                           sizeof off) != ERROR_SUCCESS) {
            test::Fail("cannot set %s", kValue);
        }
    }
    // Writes the old value back, or deletes the value if there was none before. The key itself
    // stays, even if the constructor created it. m_key is still open here, since members are
    // destroyed after the body of the destructor.
    ~NoCrashDialog() {
        if (m_hadValue) {
            RegSetValueExA(m_key.Get(), kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_old),
                           sizeof m_old);
        } else {
            RegDeleteValueA(m_key.Get(), kValue);
        }
    }
    // A copy would restore the value twice, and the first time too early.
    NoCrashDialog(const NoCrashDialog&) = delete;
    NoCrashDialog& operator=(const NoCrashDialog&) = delete;

  private:
    static constexpr const char* kKey = "Software\\Wine\\WineDbg";
    static constexpr const char* kValue = "ShowCrashDialog";
    ScopedRegKey m_key;
    // m_old has a meaning only while this is true.
    bool m_hadValue = false;
    DWORD m_old = 0;
};

// An ODBC installer that ends the process in a call, or crashes there: the log still
// ends with an end line, which names the step under way.
TEST(DeploymentRun, AProcessEndedInsideTheInstallerStillEndsItsLog) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    // Has to exist before the first run: the row that crashes would otherwise wait at the dialog.
    NoCrashDialog noDialog;
    TamrockSetup setup;
    test::TempDir logs;
    // With no files listed, the Driver Manager is the first step and takes the first of the
    // results.
    setup.WriteFileList("");
    setup.WriteDriverList("Alpha driver|Driver=a.dll\r\nBeta driver|Driver=b.dll\r\n");
    struct Row {
        const char* results; // of the stand-in installer's calls
        const char* error;
        const char* during;
    };
    // The position of the last word tells the step under way: "exit" comes in the manager's call,
    // "1,1,exit" lets the manager and Alpha succeed and ends the process in Beta, and "1,crash"
    // crashes in Alpha. C0000005 is the code of an access violation.
    const Row rows[] = {
        {"exit", "the process was ended", "manager ODBC Driver Manager"},
        {"1,1,exit", "the process was ended", "driver Beta driver"},
        {"1,crash", "exception C0000005", "driver Alpha driver"},
    };
    for (const Row& row : rows) {
        const std::string log = logs / "run.log";
        RunOptions run;
        run.tail = "|||/SILENT /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
        run.environment = recorder.Environment(row.results);
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << row.results;
        const std::vector<std::string> lines = ReadLogLines(log);
        ASSERT_FALSE(lines.empty()) << row.results;
        // This end line carries error and during in place of the exit-code item of a run that
        // finishes by itself.
        EXPECT_EQ(lines.back(), std::string("end\ttamrock\tfailed\terror=") + row.error +
                                    "; during=" + row.during)
            << row.results << "\n"
            << JoinLines(lines);
        // The end line must not be written twice, for instance once by the crash handling and
        // again when the process goes down.
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.compare(0, 4, "end\t") == 0; }),
            1)
            << row.results;
    }
}

// Names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
    // The entries "." and ".." are kept, so the lists compared with this one contain them. A
    // directory that cannot be searched gives an empty list.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    const ScopedFindHandle find(FindFirstFileA((directory + "\\*").c_str(), &data));
    if (find.IsValid()) {
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileA(find.Get(), &data));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Today's callers pass only /SILENT: such runs, normal and administrative, leave no log
// in the temporary directory, beside the program or in the source.
TEST(DeploymentRun, RunsWithTheOldOptionsWriteNoLog) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    char tempPath[MAX_PATH + 1] = {};
    GetTempPathA(sizeof tempPath, tempPath);
    // Names appends its own backslash, so the one at the end of the temporary path is cut off.
    const std::string temp = std::string(tempPath).substr(0, std::string(tempPath).size() - 1);
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir destination;
    test::WriteFileBytes(source / "listed.txt", "listed");
    setup.WriteFileList("listed.txt\n");
    setup.WriteDriverList("Old options|K=V\n");
    test::WriteFileBytes(setup / "admin.ini", "[Setup]\r\nInstallType=Adminstrative\r\n");
    // Taken after the temporary directories and the lists of the setup have been created, since
    // those would otherwise count as new names. Nothing else may add or remove files in the
    // temporary directory while the runs go on.
    const std::vector<std::string> tempBefore = Names(temp);
    const std::vector<std::string> setupBefore = Names(setup.Dir());
    // Two INI settings and two option fields make four runs. An empty ini field gives the normal
    // run, admin.ini the administrative one.
    for (const std::string& ini : {std::string(), setup / "admin.ini"}) {
        for (const char* options : {"", "/SILENT"}) {
            RunOptions run;
            run.tail = source.Path() + "|" + destination.Path() + "|" + ini + "|" + options;
            run.environment = recorder.Environment();
            const TamrockRun result = setup.Run(run);
            ASSERT_TRUE(result.finished) << run.tail;
            EXPECT_EQ(result.exitCode, 0u) << run.tail;
        }
    }
    // The names are compared once after the four runs, so a file left by one of them shows here,
    // though not which run it was.
    EXPECT_EQ(Names(temp), tempBefore);
    EXPECT_EQ(Names(setup.Dir()), setupBefore);
    EXPECT_EQ(Names(source.Path()), (std::vector<std::string>{".", "..", "listed.txt"}));
}

} // namespace
