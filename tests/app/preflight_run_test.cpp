// /PREFLIGHT: tamrock.exe checks the files a driver's attribute text names before it
// registers the driver, with the recording ODBC installer: a driver that would not load
// is refused with its reason and counts as a failed driver, one that would is registered
// with exactly the calls of a run without the option, and the dry run forecasts both.
#include "app/deployment_options.h"
#include "app/driver_preflight.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/escaped.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::DetachLine;
using apptest::DriverManagerCall;
using apptest::JoinLines;
using apptest::KeywordCall;
using apptest::ParseLogLine;
using apptest::ReadLogLines;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;
using install_test::ImportFixture;

// The options of every run here: no window, no box, the exit code and a log.
const char kQuiet[] = "/SILENT /SUPPRESSMSGBOXES /EXITCODES";

// An empty read counts as a missing fixture and is reported by name. Otherwise the rows built from
// it would put an empty file in place of a library, and would fail later for a reason that says
// nothing about the fixture.
std::string Bytes(const std::string& fixture) {
    const std::string bytes = test::ReadFileBytes(ImportFixture(fixture));
    if (bytes.empty()) {
        test::Fail("the fixture %s is not there", fixture.c_str());
    }
    return bytes;
}

// text with every "<sys>" replaced by the system directory.
std::string InSystem(std::string text) {
    const std::string sys = apptest::SystemDir();
    for (size_t at = text.find("<sys>"); at != std::string::npos; at = text.find("<sys>", at)) {
        text.replace(at, 5, sys);
        // The search goes on behind the inserted path, so the replaced text is not scanned again.
        // The 5 above is the length of "<sys>".
        at += sys.size();
    }
    return text;
}

// The keyword list of a driver as the recorder shows the call and the log its item.
std::string Keywords(const std::string& description, const std::string& attributes) {
    // The first of the two closing zero bytes ends the last attribute string and the second is the
    // empty string that ends the list. "Good one" with "Driver=chksys.dll" gives "Good
    // one\0Driver=chksys.dll\0\0".
    return description + std::string(1, '\0') + attributes + std::string(2, '\0');
}
// The log's form of the same list: a zero byte appears there as the three characters "%00". The
// attributes come by value because they are rewritten in place, so "A=1\0B=2" ends as
// "A=1%00B=2%00%00" behind the description.
std::string KeywordsItem(const std::string& description, std::string attributes) {
    // Starting again from the front is enough here: each pass takes one zero byte away and puts
    // none back, so the loop ends.
    for (size_t at = attributes.find('\0'); at != std::string::npos; at = attributes.find('\0')) {
        attributes.replace(at, 1, "%00");
    }
    return "form=keyword; keywords=" + description + "%00" + attributes + "%00%00";
}

// The lines of a log after its start line.
std::vector<std::string> AfterStart(const std::string& log) {
    std::vector<std::string> lines = ReadLogLines(log);
    if (lines.empty() || ParseLogLine(lines[0]).kind != "start") {
        // The start line is checked by its kind alone. A log without one fails the test here, and
        // the empty result then makes the caller's comparison fail too instead of letting it read
        // shifted lines.
        ADD_FAILURE() << log << " has no start line:\n" << JoinLines(lines);
        return {};
    }
    lines.erase(lines.begin());
    return lines;
}

// What one run left behind, from three sides: the process itself, the calls the recorder saw and
// the log. The tests compare them separately, because a refused driver has to be absent from the
// calls and still present in the log.
struct Runs {
    TamrockRun run;
    std::vector<std::string> calls;
    std::vector<std::string> lines; // of the log, after the start line
};

// Runs tamrock in setup with the options (and a log), the recorder's record emptied first.
Runs RunWith(const TamrockSetup& setup, const apptest::RecorderInstalled& recorder,
             const std::string& source, const std::string& options) {
    // Each run logs into a directory of its own, and the log is read into the result before that
    // directory goes out of scope, so the lines of one run cannot turn up in the next.
    test::TempDir logs;
    const std::string log = logs / "run.log";
    RunOptions run;
    // The bars separate the fields of the tail: the source directory first, two fields left empty,
    // then the options as the fourth. An empty source gives a tail that starts with "|||".
    run.tail = source + "|||" + options + " /LOG=" + log;
    // No results are scripted, and the recorder then answers each call with success. A driver that
    // fails in these tests was therefore refused by tamrock's own check and not by the installer.
    run.environment = recorder.Environment();
    recorder.Clear();
    Runs result;
    result.run = setup.Run(run);
    result.calls = recorder.Calls();
    result.lines = AfterStart(log);
    return result;
}

TEST(Preflight, TheOptionIsAFlag) {
    // The field is parsed directly, without starting tamrock. The name counts in any case and
    // beside other options, but it has to match whole: a value after it, a longer name or a
    // missing slash leaves the flag off, and so does the same text inside the quoted value of
    // /LOG.
    struct Row {
        const char* field;
        bool preflight;
    };
    const Row rows[] = {
        {"/PREFLIGHT", true},
        {"/preflight /WHATIF", true},
        {"/LOG=a.log /PreFlight", true},
        {"/PREFLIGHT=YES", false},
        {"/PREFLIGHTS", false},
        {"PREFLIGHT", false},
        {"/LOG=\"/PREFLIGHT\"", false},
        {"", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadDeploymentOptions(row.field).preflight, row.preflight)
            << test::Escaped(row.field);
    }
}

// The keyword strings of the attribute text as the installer reads them: the names in
// any case, the list ending at an empty string, a bare name in the system directory.
TEST(Preflight, TheFilesTheAttributeTextNames) {
    // The attributes are a std::string with an explicit length because several rows hold zero
    // bytes, at which a plain literal would be cut. "Driver=a.dll\0Setup=b.dll" is 12 + 1 + 11 =
    // 24 bytes.
    struct Row {
        std::string attributes;
        const char* files; // joined by blanks
    };
    // Files come in the order they are named, and one named again in another case is left out:
    // Setup=b.dll, Driver=a.dll, Setup=B.DLL give two files. A bar does not separate strings at
    // this level. The bars of a driver line have already become zero bytes when the text gets
    // here, so one that is left belongs to the file name.
    const Row rows[] = {
        {"Driver=a.dll", "S:\\sys\\a.dll"},
        {" driver = a.dll ", "S:\\sys\\a.dll"},
        {"SETUP=sub\\b.dll", "S:\\sys\\sub\\b.dll"},
        {"Driver=C:\\x\\a.dll", "C:\\x\\a.dll"},
        {"Driver=\\\\server\\share\\a.dll", "\\\\server\\share\\a.dll"},
        {std::string("Driver=a.dll\0Setup=b.dll", 24), "S:\\sys\\a.dll S:\\sys\\b.dll"},
        {std::string("Setup=b.dll\0Driver=a.dll\0Setup=B.DLL", 36),
         "S:\\sys\\b.dll S:\\sys\\a.dll"},
        {std::string("Driver=a.dll\0\0Setup=b.dll", 25), "S:\\sys\\a.dll"},
        {std::string("\0Driver=a.dll", 13), ""},
        {"Driver=a.dll|Setup=b.dll", "S:\\sys\\a.dll|Setup=b.dll"},
        {"Driver=", ""},
        {"Driver", ""},
        {"DriverX=a.dll", ""},
        {"Description=Driver=a.dll", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        std::string files;
        // The length is passed along so that the CString keeps what follows the first zero byte;
        // without it the rows with several strings would test their first string alone.
        for (const CString& file :
             DriverFiles(CString(row.attributes.data(), static_cast<int>(row.attributes.size())),
                         "S:\\sys")) {
            files += (files.empty() ? "" : " ") + file.Str();
        }
        EXPECT_EQ(files, row.files) << test::Escaped(row.attributes);
    }
}

// One driver each, its files in the system directory (or beside tamrock, or in a
// directory of its own): the run without the option registers it as always, the run with
// it registers or refuses it, and the dry run with it forecasts the same.
TEST(Preflight, EachDriverRefusedWithItsReasonOrRegisteredWithTodaysCalls) {
    // One recorder serves all rows and runs; RunWith empties its record before each run.
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    test::TempDir source;
    test::TempDir own; // a driver's own directory
    // Files by name and bytes.
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string sys = Bytes("chksys");
    const std::string base = Bytes("chkbase");
    const std::string beside = Bytes("chkbeside");
    const std::string absent = Bytes("chkabsent");
    // An image with kernel32.dll as a normal import and chkgone.dll and user32.dll as delay-loaded
    // ones. A missing delay-loaded library is noted in the log but does not refuse the driver,
    // since such a library is looked for when it is first used and not when the driver loads.
    const std::string delayed = install_test::SyntheticImage(
        IMAGE_FILE_MACHINE_I386, {"kernel32.dll"}, {"chkgone.dll", "user32.dll"});
    // The three file lists say where a row puts its files, and the place decides the outcome. A
    // needed library counts as found in the system directory or in the driver's own directory, but
    // not beside tamrock. In the items, needed-by names the file that imports the missing one,
    // which need not be the driver: for chkdeep.dll it is chkabsent.dll, one level down. A file
    // that the attributes name themselves has no needed-by.
    struct Row {
        const char* what;
        Files system;
        Files besideTamrock;
        Files inOwn;
        std::string attributes; // "<own>" stands for the own directory
        bool refused;
        const char* items; // after the keywords; "<sys>", "<own>" stand for the directories
    };
    // clang-format off
    const Row rows[] = {
        {"system libraries only", {{"chksys.dll", sys}}, {}, {}, "Driver=chksys.dll", false,
         "checked=<sys>\\chksys.dll"},
        {"a library beside it in the system directory",
         {{"chkbeside.dll", beside}, {"chkbase.dll", base}}, {}, {}, "Driver=chkbeside.dll", false,
         "checked=<sys>\\chkbeside.dll"},
        {"an absent library", {{"chkabsent.dll", absent}}, {}, {}, "Driver=chkabsent.dll", true,
         "checked=<sys>\\chkabsent.dll; missing=chkgone.dll; needed-by=<sys>\\chkabsent.dll"},
        {"its library only beside tamrock", {{"chkbeside.dll", beside}}, {{"chkbase.dll", base}},
         {}, "Driver=chkbeside.dll", true,
         "checked=<sys>\\chkbeside.dll; missing=chkbase.dll; needed-by=<sys>\\chkbeside.dll"},
        {"absent two levels down", {{"chkdeep.dll", Bytes("chkdeep")}, {"chkabsent.dll", absent}},
         {}, {}, "Driver=chkdeep.dll", true,
         "checked=<sys>\\chkdeep.dll; missing=chkgone.dll; needed-by=<sys>\\chkabsent.dll"},
        {"a 64-bit library", {{"chk64.dll", install_test::As64BitImage(sys)}}, {}, {},
         "Driver=chk64.dll", true,
         "checked=<sys>\\chk64.dll; wrong-machine=<sys>\\chk64.dll; machine=x86-64"},
        {"its library 64-bit",
         {{"chkbeside.dll", beside}, {"chkbase.dll", install_test::As64BitImage(base)}}, {}, {},
         "Driver=chkbeside.dll", true,
         "checked=<sys>\\chkbeside.dll; wrong-machine=<sys>\\chkbase.dll; machine=x86-64; "
         "needed-by=<sys>\\chkbeside.dll"},
        {"its library in its own directory", {}, {},
         {{"chkbeside.dll", beside}, {"chkbase.dll", base}}, "Driver=<own>\\chkbeside.dll", false,
         "checked=<own>\\chkbeside.dll"},
        {"cut short", {{"chkcut.dll", beside.substr(0, beside.size() / 2)}}, {}, {},
         "Driver=chkcut.dll", true,
         "checked=<sys>\\chkcut.dll; damaged=<sys>\\chkcut.dll; "
         "reason=a section runs past the end of the file: the file is cut short"},
        {"no library", {{"chktext.dll", "Driver text, not a driver"}}, {}, {},
         "Driver=chktext.dll", true,
         "checked=<sys>\\chktext.dll; not-an-image=<sys>\\chktext.dll; "
         "reason=it has no MZ header: no program or library"},
        {"a delay-loaded library missing", {{"chkdelay.dll", delayed}}, {}, {},
         "Driver=chkdelay.dll", false,
         "checked=<sys>\\chkdelay.dll; delay-load-missing=chkgone.dll"},
        {"its setup library missing", {{"chksys.dll", sys}}, {}, {},
         std::string("Driver=chksys.dll\0Setup=chkgone.dll", 35), true,
         "checked=<sys>\\chksys.dll; checked=<sys>\\chkgone.dll; missing=<sys>\\chkgone.dll"},
    };
    // clang-format on
    const auto withOwn = [&own](std::string text) {
        // Unlike InSystem, this starts again from the front after each replacement. It still ends,
        // because Windows allows no "<" in a file name and the inserted path cannot bring the mark
        // back.
        for (size_t at = text.find("<own>"); at != std::string::npos; at = text.find("<own>")) {
            text.replace(at, 5, own.Path());
        }
        return text;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The guards live to the end of the row, so the files stay in place for its three runs.
        // Rows reuse names and depend on the earlier files being gone: chkbase.dll lies in the
        // system directory for one row and must be missing there for the row that has it beside
        // tamrock.
        std::vector<std::unique_ptr<apptest::PrefixFileGuard>> guards;
        for (const auto& file : row.system) {
            guards.push_back(std::make_unique<apptest::PrefixFileGuard>(file.first));
            test::WriteFileBytes(guards.back()->Path(), file.second);
        }
        // A new setup for each row keeps the files put beside tamrock from reaching the next one.
        TamrockSetup setup;
        for (const auto& file : row.besideTamrock) {
            test::WriteFileBytes(setup / file.first, file.second);
        }
        // The own directory is shared by the rows and is not emptied between them. One row writes
        // to it at present; a second one would also find the files of the first.
        for (const auto& file : row.inOwn) {
            test::WriteFileBytes(own / file.first, file.second);
        }
        const std::string attributes = withOwn(row.attributes);
        const std::string description = std::string("Preflight ") + row.what;
        // In the row with a Setup library the attributes hold a zero byte, which goes into the
        // list file as it is and separates the keyword strings there just as a bar would.
        setup.WriteDriverList(description + "|" + attributes + "\n");
        const std::string keywords = KeywordsItem(description, attributes);
        // What the log holds for the driver once it is checked: the keywords item as in a run
        // without the option, then the findings. Both marks are replaced, as a row may name either
        // directory.
        const std::string checked = keywords + "; " + withOwn(InSystem(row.items));
        const std::string box =
            "box\tTamrock\tsuppressed\ttext=Could not install ODBC file:%0A" + description;
        // The wait window is "absent" and not "hidden" because kQuiet also suppresses the boxes;
        // with /SILENT alone, as in the next test, the window exists but is hidden.
        const std::vector<std::string> todaysCalls = {
            DriverManagerCall("absent"), KeywordCall(Keywords(description, attributes), "absent"),
            DetachLine("absent")};

        // The baseline: without the option even a damaged or 64-bit driver is registered and the
        // run ends with 0, because nothing looks into the file and the recorder accepts what it is
        // given.
        const Runs without = RunWith(setup, recorder, source.Path(), kQuiet);
        ASSERT_TRUE(without.run.finished);
        EXPECT_EQ(without.run.exitCode, 0u);
        EXPECT_EQ(JoinLines(without.calls), JoinLines(todaysCalls));
        EXPECT_EQ(JoinLines(without.lines),
                  JoinLines({"manager\tODBC Driver Manager\tregistered\t",
                             "driver\t" + description + "\tregistered\t" + keywords,
                             "end\ttamrock\tdone\texit-code=0"}));

        const Runs with =
            RunWith(setup, recorder, source.Path(), std::string(kQuiet) + " /PREFLIGHT");
        ASSERT_TRUE(with.run.finished);
        EXPECT_EQ(with.run.exitCode, row.refused ? 1603u : 0u);
        // The Driver Manager is installed before the drivers are checked, so a refusal leaves its
        // call in the record and takes away just the driver's registration.
        EXPECT_EQ(JoinLines(with.calls),
                  JoinLines(row.refused ? std::vector<std::string>{DriverManagerCall("absent"),
                                                                   DetachLine("absent")}
                                        : todaysCalls));
        // The forecast below edits this list by position: 0 is the Driver Manager, 1 the driver, 2
        // the box of a refused driver or else the end line. Adding a line here means adjusting
        // those indexes too.
        const std::vector<std::string> expected =
            row.refused
                ? std::vector<std::string>{"manager\tODBC Driver Manager\tregistered\t",
                                           "driver\t" + description + "\tfailed\t" + checked, box,
                                           "end\ttamrock\tfailed\texit-code=1603"}
                : std::vector<std::string>{"manager\tODBC Driver Manager\tregistered\t",
                                           "driver\t" + description + "\tregistered\t" + checked,
                                           "end\ttamrock\tdone\texit-code=0"};
        EXPECT_EQ(JoinLines(with.lines), JoinLines(expected));

        const Runs dry =
            RunWith(setup, recorder, source.Path(), std::string(kQuiet) + " /PREFLIGHT /WHATIF");
        ASSERT_TRUE(dry.run.finished);
        EXPECT_EQ(dry.run.exitCode, with.run.exitCode);
        // The recorder writes a detach line when a process that loaded it ends, even if no
        // function was called. An empty record therefore proves more than the absence of calls.
        EXPECT_EQ(JoinLines(dry.calls), "") << "no ODBC call, not even the library loaded";
        EXPECT_TRUE(dry.run.windowsCreated.empty());
        // The dry run is compared with what the real run logged, not with a list of its own, so
        // the two cannot drift apart. A refused driver keeps its "failed" line with the same
        // findings and the same exit code; one that passes reads "planned" instead of
        // "registered".
        std::vector<std::string> forecast = expected;
        forecast[0] = "manager\tODBC Driver Manager\tplanned\t";
        if (row.refused) {
            forecast.erase(forecast.begin() + 2); // no box, not even a suppressed one
        } else {
            forecast[1] = "driver\t" + description + "\tplanned\t" + checked;
        }
        EXPECT_EQ(JoinLines(dry.lines), JoinLines(forecast));
    }
}

// A failing driver before a good one: the good one is skipped, as after any failed driver,
// and the box of the failure shows where boxes are not suppressed.
TEST(Preflight, AFailedCheckSkipsTheDriversAfterIt) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    apptest::PrefixFileGuard absent("chkabsent.dll");
    apptest::PrefixFileGuard good("chksys.dll");
    // The file itself is there: chkabsent.dll is the driver whose import chkgone.dll is missing,
    // not a missing driver.
    ASSERT_TRUE(absent.Install(ImportFixture("chkabsent")));
    ASSERT_TRUE(good.Install(ImportFixture("chksys")));
    test::TempDir source;
    TamrockSetup setup;
    // A good driver on each side of the bad one shows both effects: the one before is already
    // registered when the check fails and stays so, and the one after is not tried.
    setup.WriteDriverList("Good one|Driver=chksys.dll\nBad one|Driver=chkabsent.dll\n"
                          "Good two|Driver=chksys.dll\n");
    const std::string first = Keywords("Good one", "Driver=chksys.dll");

    // /SUPPRESSMSGBOXES is left out on purpose, so the box really appears and is logged as
    // "shown". The wait window is then "hidden" during the calls.
    const Runs with = RunWith(setup, recorder, source.Path(), "/SILENT /EXITCODES /PREFLIGHT");
    ASSERT_TRUE(with.run.finished);
    EXPECT_EQ(with.run.exitCode, 1603u);
    ASSERT_EQ(with.run.boxes.size(), 1u);
    EXPECT_EQ(with.run.boxes[0].text, "Could not install ODBC file:\nBad one");
    EXPECT_EQ(JoinLines(with.calls),
              JoinLines({DriverManagerCall("hidden"), KeywordCall(first, "hidden"),
                         DetachLine("absent")}));
    // The six lines are the Driver Manager, Good one, Bad one, the box, Good two and the end line.
    // The assertion has to stop the test on another count, because the checks below index into
    // them.
    ASSERT_EQ(with.lines.size(), 6u) << JoinLines(with.lines);
    EXPECT_EQ(ParseLogLine(with.lines[2]).outcome, "failed") << with.lines[2];
    EXPECT_EQ(ParseLogLine(with.lines[2]).Item("missing"), "chkgone.dll") << with.lines[2];
    EXPECT_EQ(with.lines[3], "box\tTamrock\tshown\ttext=Could not install ODBC file:%0ABad one");
    EXPECT_EQ(with.lines[4], "driver\tGood two\tskipped\treason=an earlier driver failed");

    // The same list without the option: the bad driver is registered like the others, so the
    // skipping above comes from the check alone.
    const Runs without = RunWith(setup, recorder, source.Path(), "/SILENT /EXITCODES");
    ASSERT_TRUE(without.run.finished);
    EXPECT_EQ(without.run.exitCode, 0u);
    EXPECT_TRUE(without.run.boxes.empty());
    EXPECT_EQ(JoinLines(without.calls),
              JoinLines({DriverManagerCall("hidden"), KeywordCall(first, "hidden"),
                         KeywordCall(Keywords("Bad one", "Driver=chkabsent.dll"), "hidden"),
                         KeywordCall(Keywords("Good two", "Driver=chksys.dll"), "hidden"),
                         DetachLine("absent")}));
}

// The dry run installs nothing, so it checks the listed files that the real run would
// install before its drivers in their place: both runs come to the same outcome.
TEST(Preflight, TheDryRunChecksTheFilesTheRealRunWouldInstall) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    // The failure text is what follows the checked item in the driver line; it is empty for the
    // row that passes.
    struct Row {
        const char* what;
        const char* files; // ODBCFile.dat
        const char* driverLine;
        const char* failure;
        DWORD exitCode;
    };
    const Row rows[] = {
        {"the driver and its library listed", "chkbeside.dll\nchkbase.dll\n",
         "driver\tListed\tregistered\t", "", 0},
        {"its library not listed", "chkbeside.dll\n", "driver\tListed\tfailed\t",
         "; missing=chkbase.dll; needed-by=<sys>\\chkbeside.dll", 1603},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        apptest::PrefixFileGuard driver("chkbeside.dll");
        apptest::PrefixFileGuard library("chkbase.dll");
        // Both files must be gone from the system directory before the runs. A copy left there
        // would satisfy the check whatever the list says.
        ASSERT_TRUE(driver.Remove());
        ASSERT_TRUE(library.Remove());
        test::TempDir source;
        // Both rows have both libraries in the source directory. Only the list differs, so the
        // second row shows that a file lying in the source without being listed does not count as
        // installed.
        for (const char* name : {"chkbeside", "chkbase"}) {
            ASSERT_TRUE(apptest::Copy(ImportFixture(name), source / (std::string(name) + ".dll")));
        }
        TamrockSetup setup;
        setup.WriteFileList(row.files);
        setup.WriteDriverList("Listed|Driver=chkbeside.dll\n");
        // The driver line of the real run. The dry run's expected line is made from it further
        // down.
        const std::string line = row.driverLine + KeywordsItem("Listed", "Driver=chkbeside.dll") +
                                 InSystem("; checked=<sys>\\chkbeside.dll") + InSystem(row.failure);
        // The driver line is looked up by its kind, since a run with a file list may log other
        // lines before it. If there is none, the returned text fails the comparison in a readable
        // way.
        const auto driverLine = [](const std::vector<std::string>& lines) {
            for (const std::string& l : lines) {
                if (ParseLogLine(l).kind == "driver") {
                    return l;
                }
            }
            return std::string("no driver line");
        };

        // The dry run has to come first. The real run puts the listed files into the system
        // directory, and a dry run after it would find them there without having to look at the
        // list.
        const Runs dry =
            RunWith(setup, recorder, source.Path(), std::string(kQuiet) + " /PREFLIGHT /WHATIF");
        ASSERT_TRUE(dry.run.finished);
        EXPECT_EQ(dry.run.exitCode, row.exitCode);
        EXPECT_FALSE(test::PathExists(driver.Path())) << "the dry run installed the driver";
        std::string forecast = line;
        // "registered" is 10 characters long and is the outcome field of the line. For the refused
        // driver the forecast is the same as the real line, so nothing is replaced.
        if (row.exitCode == 0) {
            forecast.replace(forecast.find("registered"), 10, "planned");
        }
        EXPECT_EQ(driverLine(dry.lines), forecast);

        const Runs real =
            RunWith(setup, recorder, source.Path(), std::string(kQuiet) + " /PREFLIGHT");
        ASSERT_TRUE(real.run.finished);
        EXPECT_EQ(real.run.exitCode, row.exitCode);
        EXPECT_EQ(driverLine(real.lines), line);
    }
}

// Every keyword string of a driver line is read: a Setup library in a later string than
// the Driver's is checked too, and a driver whose Setup library is missing is refused.
TEST(Preflight, ASetupLibraryInALaterKeywordStringIsChecked) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    test::TempDir own;
    const std::string driver = own / "chksys.dll";
    test::WriteFileBytes(driver, Bytes("chksys"));
    const std::string setupLibrary = own / "chksetup.dll";
    // A generated name, so that no file in the system directory can match it by chance. It is
    // given without a path and is therefore looked for in the system directory, while the other
    // files here are named by full path.
    const std::string missing = test::UniqueName("tkno") + ".dll";
    const struct {
        const char* label;
        std::string setupFile;
        bool refused;
    } rows[] = {{"the Setup library there", setupLibrary, false},
                {"the Setup library missing", missing, true}};
    // Any library that loads will do as the Setup library, so it gets the same bytes as the
    // driver.
    test::WriteFileBytes(setupLibrary, Bytes("chksys"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // APILevel=1 stands between the two on purpose: it names no file, and the reading must go
        // on past it to reach Setup. The bars written here are expected as zero bytes in the
        // keyword list below.
        const std::string attributes = "Driver=" + driver + "|APILevel=1|Setup=" + row.setupFile;
        TamrockSetup setup;
        setup.WriteDriverList("Checked setup|" + attributes + "\r\n");
        const Runs runs = RunWith(setup, recorder, "", std::string(kQuiet) + " /PREFLIGHT");
        ASSERT_TRUE(runs.run.finished);
        EXPECT_EQ(runs.run.exitCode, row.refused ? 1603u : 0u);
        const std::string strings = "Driver=" + driver + std::string(1, '\0') + "APILevel=1" +
                                    std::string(1, '\0') + "Setup=" + row.setupFile;
        // The refused row has a bare name, which the log shows completed with the system
        // directory. The other row has a full path, which stays as it is.
        const std::string checked = "checked=" + driver + "; checked=" +
                                    (row.refused ? apptest::SystemDir() + "\\" : std::string()) +
                                    row.setupFile;
        ASSERT_GE(runs.lines.size(), 2u);
        const std::string line = runs.lines[1];
        // Cutting the line before its items leaves the kind, the description and the outcome to
        // compare exactly. The items are then searched for, because the refused row has a missing
        // item after the checked ones.
        EXPECT_EQ(line.substr(0, line.find("\tform=")),
                  std::string("driver\tChecked setup\t") + (row.refused ? "failed" : "registered"));
        EXPECT_NE(line.find(KeywordsItem("Checked setup", strings) + "; " + checked),
                  std::string::npos)
            << line;
        if (row.refused) {
            EXPECT_NE(line.find("missing=" + apptest::SystemDir() + "\\" + missing),
                      std::string::npos)
                << line;
        } else {
            // A driver that passes is registered with the whole keyword list, APILevel=1 included:
            // the check reads the strings and changes none of them.
            EXPECT_EQ(runs.calls, (std::vector<std::string>{
                                      DriverManagerCall("absent"),
                                      KeywordCall(Keywords("Checked setup", strings), "absent"),
                                      DetachLine("absent")}));
        }
    }
}

} // namespace
