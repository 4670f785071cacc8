// Normal runs of tamrock.exe with Wine's own ODBC installer library: the listed files
// go into the system directory by version, the Driver Manager is installed and every
// listed driver is registered; a destination in use is replaced at the next start.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI";

// Files of the system directory named by five decimal digits: the temporary copies
// that wait beside a file in use for the next start.
std::vector<std::string> WaitingCopies() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    const ScopedFindHandle find(FindFirstFileA((apptest::SystemDir() + "\\?????").c_str(), &data));
    if (!find.IsValid()) {
        return names;
    }
    do {
        const std::string name = data.cFileName;
        if (name.size() == 5 && name.find_first_not_of("0123456789") == std::string::npos) {
            names.push_back(name);
        }
    } while (FindNextFileA(find.Get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Added(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

TEST(RealInstaller, InstallsNewerFilesByVersionAndRegistersEveryDriver) {
    TamrockSetup setup;
    test::TempDir source;
    const std::string newer = test::UniqueName("tmkn") + ".dll";
    const std::string older = test::UniqueName("tmko") + ".dll";
    const std::string absent = test::UniqueName("tmka") + ".dll";
    apptest::PrefixFileGuard newerInstalled(newer);
    apptest::PrefixFileGuard olderInstalled(older);
    apptest::PrefixFileGuard absentInstalled(absent);
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), source / newer));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.10.0.0"), newerInstalled.Path()));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), source / older));
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.510.3002.13"), olderInstalled.Path()));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / absent));
    setup.WriteFileList(newer + "\r\n" + older + "\r\n" + absent + "\r\n");

    const std::string first = test::UniqueName("Tamrock test driver A ");
    const std::string second = test::UniqueName("Tamrock test driver B ");
    apptest::OdbcDriverCleanup cleanup({first, second});
    setup.WriteDriverList(first + "|APILevel=1\r\n" + second + "|ConnectFunctions=YYN\r\n");

    RunOptions options;
    options.tail = source.Path() + "|||";
    const TamrockRun run = setup.Run(options);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty())
        << run.boxes.size()
        << " boxes, the first: " << (run.boxes.empty() ? "" : run.boxes[0].text);
    EXPECT_EQ(std::count(run.windowsCreated.begin(), run.windowsCreated.end(), "#32770"), 1)
        << "the wait window and nothing else of its kind";

    EXPECT_EQ(apptest::Identify(newerInstalled.Path()), "fixture 3.0.28.22");
    EXPECT_EQ(apptest::Identify(olderInstalled.Path()), "fixture 3.510.3002.13")
        << "an installed file newer by version is left alone";
    EXPECT_EQ(apptest::Identify(absentInstalled.Path()), "fixture 2.50.3904");

    const std::string key = kDrivers;
    const apptest::RegistryValue apiLevel =
        apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, key + "\\" + first, "APILevel");
    EXPECT_TRUE(apiLevel.found) << first;
    EXPECT_EQ(apiLevel.value, "1");
    const apptest::RegistryValue functions =
        apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, key + "\\" + second, "ConnectFunctions");
    EXPECT_TRUE(functions.found) << second;
    EXPECT_EQ(functions.value, "YYN");
}

// The destination is held open by another process (this one): the copy is scheduled
// for the next start, and Wine's next start (wineboot -r) puts the new file in place.
// On the Windows 95 family the schedule goes through WININIT.INI, on NT through the
// system's delayed moves.
TEST(RealInstaller, ADestinationInUseIsReplacedAtTheNextStart) {
    // The next start renames WININIT.INI to WININIT.BAK; both are put back as they were.
    char windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    apptest::PrefixFileGuard wininit(windows, "wininit.ini");
    apptest::PrefixFileGuard wininitBackup(windows, "wininit.bak");
    for (const char* identity : {"", "win95"}) {
        const std::string label = *identity ? identity : "Windows NT";
        std::unique_ptr<apptest::TamrockIdentity> version;
        if (*identity) {
            version.reset(new apptest::TamrockIdentity(identity));
        }
        TamrockSetup setup;
        test::TempDir source;
        // A name of the 8.3 form: the next start of the Windows 95 family knows files by
        // their short names only, so a long name would not survive the replacement.
        const std::string name = apptest::UniqueShortName("dll");
        apptest::PrefixFileGuard installed(name);
        ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), source / name)) << label;
        ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), installed.Path())) << label;
        setup.WriteFileList(name + "\n");

        const std::vector<std::string> copiesBefore = WaitingCopies();
        TamrockRun run;
        {
            test::LockedFile inUse(installed.Path());
            ASSERT_TRUE(inUse.IsLocked()) << label;
            RunOptions options;
            options.tail = source.Path();
            run = setup.Run(options);
        }
        ASSERT_TRUE(run.finished) << label;
        EXPECT_EQ(run.exitCode, 0u) << label;
        EXPECT_TRUE(run.boxes.empty()) << label << ": nothing tells the user";
        EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.9.0.0")
            << label << ": the file in use is left until the next start";
        const std::vector<std::string> waiting = Added(copiesBefore, WaitingCopies());
        ASSERT_EQ(waiting.size(), 1u) << label << ": one copy waits beside it";
        EXPECT_EQ(apptest::Identify(apptest::SystemDir() + "\\" + waiting[0]), "fixture 3.0.28.22")
            << label;

        ASSERT_TRUE(apptest::RestartWindows()) << label;
        EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 3.0.28.22") << label;
        EXPECT_FALSE(test::PathExists(apptest::SystemDir() + "\\" + waiting[0]))
            << label << ": the waiting copy was moved into place";
    }
}

} // namespace
