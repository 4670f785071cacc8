// Whole runs of tamrock.exe against the recording ODBC installer library: what it passes
// to the installer (the exact bytes of every driver specification, the INF path, the
// buffer sizes), the form of registration chosen by the Driver Manager versions, the
// boxes it shows when calls fail, and its wait window as the library sees it.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using apptest::DetachLine;
using apptest::DriverManagerCall;
using apptest::InfCall;
using apptest::KeywordCall;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kDriverManagerFailed[] = "ODBC Driver Manager could not be properly installed.";
const char kDriverFailed[] = "Could not install ODBC file:\n";

std::string Bytes(const char* text, size_t length) {
    return std::string(text, length);
}

// Captions and texts of the boxes of a run, one "caption: text" each.
std::vector<std::string> Boxes(const TamrockRun& run) {
    std::vector<std::string> boxes;
    for (const auto& box : run.boxes) {
        boxes.push_back(box.caption + ": " + box.text);
    }
    return boxes;
}

std::vector<std::string> Lines(std::initializer_list<std::string> lines) {
    return lines;
}

// Every box of tamrock is an error box: the stop icon and nothing but OK.
void ExpectErrorBoxes(const TamrockRun& run) {
    for (const auto& box : run.boxes) {
        EXPECT_TRUE(box.hasIcon) << box.text;
        EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"}) << box.text;
    }
}

class OdbcCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.Ok()) << "the recording library could not be installed";
    }

    // A normal run of tail with the scripted results; the exit code is always 0.
    TamrockRun Run(const std::string& tail, const std::string& results = "") {
        recorder.Clear();
        RunOptions options;
        options.tail = tail;
        options.environment = recorder.Environment(results);
        TamrockRun run = setup.Run(options);
        EXPECT_TRUE(run.finished) << tail;
        EXPECT_EQ(run.exitCode, 0u) << tail;
        ExpectErrorBoxes(run);
        return run;
    }

    apptest::RecorderInstalled recorder;
    TamrockSetup setup;
};

TEST_F(OdbcCalls, DriverManagerFailureShowsItsBoxAndTheDriversAreStillRegistered) {
    setup.WriteDriverList("First|A=1\nSecond|B=2\n");
    const TamrockRun run = Run("", "0");
    EXPECT_EQ(Boxes(run), Lines({std::string("Tamrock: ") + kDriverManagerFailed}));
    EXPECT_EQ(
        recorder.Calls(),
        Lines({DriverManagerCall("visible"), KeywordCall(Bytes("First\0A=1\0", 11), "visible"),
               KeywordCall(Bytes("Second\0B=2\0", 12), "visible"), DetachLine("absent")}));
}

TEST_F(OdbcCalls, AFailingDriverEndsTheRegistrationsWithOneBoxNamingIt) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll\nBeta driver|Driver=b.dll\n"
                          "Gamma driver|Driver=c.dll\n");
    const TamrockRun run = Run("", "1,1,0,1");
    EXPECT_EQ(Boxes(run), Lines({std::string("Tamrock: ") + kDriverFailed + "Beta driver"}));
    EXPECT_EQ(recorder.Calls(),
              Lines({DriverManagerCall("visible"),
                     KeywordCall(Bytes("Alpha driver\0Driver=a.dll\0", 27), "visible"),
                     KeywordCall(Bytes("Beta driver\0Driver=b.dll\0", 26), "visible"),
                     DetachLine("absent")}))
        << "the third driver is never tried";
}

TEST_F(OdbcCalls, DriverLinesBecomeKeywordListsByteForByte) {
    const std::string longLine = "Long|" + std::string(2500 - 5, 'x');
    setup.WriteDriverList("NoBar\r\n"
                          "\r\n"
                          "Multi|A=1|B=2\r\n"
                          " Spaced | A = 1 || B=2 |\r\n"
                          "   \r\n"
                          "\n"
                          " Padded desc | Key=Value \r\n" +
                          longLine + "\r\n" + "Last without line end|Z=9");
    const TamrockRun run = Run("");
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.size() << " boxes";
    // A line longer than 1022 characters is read as several entries; each entry is
    // passed whole, however long it is.
    const std::string piece1 = longLine.substr(0, 1022);
    const std::string piece2 = longLine.substr(1022, 1022);
    const std::string piece3 = longLine.substr(2044);
    EXPECT_EQ(
        recorder.Calls(),
        Lines({DriverManagerCall("visible"), KeywordCall(Bytes("NoBar\0\0\0", 8), "visible"),
               // The later bars separate keyword strings, blanks kept, an empty one
               // left out.
               KeywordCall(Bytes("Multi\0A=1\0B=2\0\0", 15), "visible"),
               KeywordCall(Bytes(" Spaced \0 A = 1 \0 B=2 \0\0", 24), "visible"),
               KeywordCall(Bytes("   \0\0\0", 6), "visible"),
               KeywordCall(Bytes(" Padded desc \0 Key=Value \0\0", 27), "visible"),
               KeywordCall("Long" + std::string(1, '\0') + piece1.substr(5) + std::string(2, '\0'),
                           "visible"),
               KeywordCall(piece2 + std::string(3, '\0'), "visible"),
               KeywordCall(piece3 + std::string(3, '\0'), "visible"),
               KeywordCall(Bytes("Last without line end\0Z=9\0", 27), "visible"),
               DetachLine("absent")}));
}

TEST_F(OdbcCalls, WaitWindowIsVisibleDuringTheCallsHiddenWhenSilentAndGoneAtTheEnd) {
    setup.WriteDriverList("One|X=1\n");
    struct Row {
        const char* options;
        const char* wait;
    };
    const Row rows[] = {
        {"", "visible"},          {"/SILENT", "hidden"},   {"/silent", "hidden"},
        {"-x /SILENT", "hidden"}, {"/SILENTLY", "hidden"}, {"SILENT", "visible"},
    };
    for (const Row& row : rows) {
        const std::string tail = std::string("|||") + row.options;
        const TamrockRun run = Run(tail);
        EXPECT_TRUE(run.boxes.empty()) << tail;
        EXPECT_EQ(recorder.Calls(),
                  Lines({DriverManagerCall(row.wait), KeywordCall(Bytes("One\0X=1\0", 9), row.wait),
                         DetachLine("absent")}))
            << tail;
    }
}

TEST_F(OdbcCalls, WithoutListFilesTheWindowIsShownAndTheDriverManagerStillInstalled) {
    const TamrockRun run = Run("C:\\nowhere|C:\\nowhere2|C:\\nowhere\\setup.ini");
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(recorder.Calls(), Lines({DriverManagerCall("visible"), DetachLine("absent")}));
    EXPECT_EQ(std::count(run.windowsCreated.begin(), run.windowsCreated.end(), "#32770"), 1)
        << "one window: the wait window";
}

// The registration form follows from the version texts of the Driver Manager in the
// system directory and of the one in the source directory, compared as text.
TEST_F(OdbcCalls, RegistrationFormFollowsTheVersionTextsComparedAsText) {
    apptest::PrefixFileGuard systemOdbc("odbc32.dll");
    test::TempDir source;
    setup.WriteDriverList("Versioned driver|Driver=v.dll\n");
    struct Row {
        const char* system; // fixture version in the system directory, "" for no file
        const char* source; // fixture version in the source directory, "" for no file
        bool inf;
    };
    const Row rows[] = {
        {"", "2.10.2401", false},              // no Driver Manager installed
        {"none", "2.10.2401", false},          // one without a version text
        {"3.510.3002.13", "2.10.2401", false}, // above "2.9.99": keyword form always
        {"3.510.3002.13", "", false},
        {"2.50.3904", "3.0.28.22", false}, // the source is newer
        {"2.50.3904", "2.10.2401", true},  // smaller as text, and below "2.9.99"
        {"2.50.3904", "", true},
        {"2.50.3904", "2.50.3904", false}, // equal
        {"2.10.0.0", "2.9.0.0", false},    // "2.9.0.0" is greater as text
    };
    const std::string inf = apptest::SystemDir() + "\\ODBC.INF";
    for (const Row& row : rows) {
        const std::string label = std::string("system ") + row.system + ", source " + row.source;
        if (*row.system) {
            ASSERT_TRUE(systemOdbc.Install(apptest::FixtureDll(row.system))) << label;
        } else {
            ASSERT_TRUE(systemOdbc.Remove()) << label;
        }
        const std::string sourceOdbc = source / "odbc32.dll";
        DeleteFileA(sourceOdbc.c_str());
        if (*row.source) {
            ASSERT_TRUE(
                CopyFileA(apptest::FixtureDll(row.source).c_str(), sourceOdbc.c_str(), FALSE))
                << label;
        }
        const TamrockRun run = Run(source.Path());
        EXPECT_TRUE(run.boxes.empty()) << label;
        const std::string call =
            row.inf ? InfCall(inf, "Versioned driver", "visible")
                    : KeywordCall(Bytes("Versioned driver\0Driver=v.dll\0", 31), "visible");
        EXPECT_EQ(recorder.Calls(),
                  Lines({DriverManagerCall("visible"), call, DetachLine("absent")}))
            << label;
    }
}

TEST_F(OdbcCalls, InfFormFailureNamesTheDriverAndStops) {
    apptest::PrefixFileGuard systemOdbc("odbc32.dll");
    ASSERT_TRUE(systemOdbc.Install(apptest::FixtureDll("2.50.3904")));
    test::TempDir source;
    ASSERT_TRUE(CopyFileA(apptest::FixtureDll("2.10.2401").c_str(), (source / "odbc32.dll").c_str(),
                          FALSE));
    setup.WriteDriverList("Inf one|ignored\nInf two|ignored\n");
    const TamrockRun run = Run(source.Path(), "1,0");
    EXPECT_EQ(Boxes(run), Lines({std::string("Tamrock: ") + kDriverFailed + "Inf one"}));
    const std::string inf = apptest::SystemDir() + "\\ODBC.INF";
    EXPECT_EQ(recorder.Calls(), Lines({DriverManagerCall("visible"),
                                       InfCall(inf, "Inf one", "visible"), DetachLine("absent")}));
}

// Without the installer library, or with one that lacks the functions, both calls fail
// as calls do: the Driver Manager box, then the box for the first driver.
TEST(OdbcInstallerMissing, EveryCallFailsWithTheUsualBoxes) {
    apptest::PrefixFileGuard library("odbccp32.dll");
    // Native only: Wine would otherwise use its own library for the missing file.
    apptest::TamrockDllOverrides overrides(
        apptest::TamrockDllOverrides::Overrides{{"odbccp32", "native"}});
    struct Row {
        const char* label;
        std::string replacement; // empty: the file is removed
    };
    const Row rows[] = {{"library missing", ""},
                        {"library without the functions", apptest::NoExportsDll()}};
    for (const Row& row : rows) {
        if (row.replacement.empty()) {
            ASSERT_TRUE(library.Remove()) << row.label;
        } else {
            ASSERT_TRUE(library.Install(row.replacement)) << row.label;
        }
        TamrockSetup setup;
        setup.WriteDriverList("First missing|A=1\nSecond missing|B=2\n");
        const TamrockRun run = setup.Run(RunOptions{});
        EXPECT_TRUE(run.finished) << row.label;
        EXPECT_EQ(run.exitCode, 0u) << row.label;
        EXPECT_EQ(Boxes(run), Lines({std::string("Tamrock: ") + kDriverManagerFailed,
                                     std::string("Tamrock: ") + kDriverFailed + "First missing"}))
            << row.label;
        ExpectErrorBoxes(run);
    }
}

// The installer library is taken from the system directory only: a library of that
// name planted beside the program or in the current directory is never loaded, even
// when the system directory has none.
TEST(OdbcInstallerMissing, APlantedLibraryBesideTheProgramOrInTheCurrentDirectoryIsNotLoaded) {
    apptest::PrefixFileGuard library("odbccp32.dll");
    ASSERT_TRUE(library.Remove());
    apptest::TamrockDllOverrides overrides(
        apptest::TamrockDllOverrides::Overrides{{"odbccp32", "native"}});
    TamrockSetup setup;
    test::TempDir start;
    test::TempDir logDir;
    ASSERT_TRUE(CopyFileA(apptest::RecorderDll().c_str(), (setup / "odbccp32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(apptest::RecorderDll().c_str(), (start / "odbccp32.dll").c_str(), FALSE));
    setup.WriteDriverList("Planted driver|A=1\n");
    RunOptions options;
    options.currentDir = start.Path();
    options.environment = {{"ODBC_RECORD_LOG", logDir / "calls.log"}};
    const TamrockRun run = setup.Run(options);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(test::PathExists(logDir / "calls.log"))
        << "a planted library was loaded: " << test::ReadFileBytes(logDir / "calls.log");
    EXPECT_EQ(Boxes(run), Lines({std::string("Tamrock: ") + kDriverManagerFailed,
                                 std::string("Tamrock: ") + kDriverFailed + "Planted driver"}));
    ExpectErrorBoxes(run);
}

} // namespace
