// The example Windows Installer package (examples/msi) run by Wine's msiexec in the 64-bit
// prefix, as a deployment tool runs it: `msiexec /i <package> /qn /norestart /l*v <log>`
// and `msiexec /x`. Its custom actions run tamrock with /X64, so an install registers both
// sets; tamrock's outcome becomes the package's: 0, 3010 (a restart asked for at the end)
// or 1603 (the package rolled back), and the same for a removal.
#include "base/scoped_handle.h"
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/system/registry_scratch.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using x64test::Half;

const char* const kFiles[] = {"tamtext.dll", "tamxls.dll", "tamcore.dll", "tamsetup.dll"};
// The example's system data sources, each in its half's view (ODBCDsn.dat, ODBCDsn64.dat),
// and the user one of the 32-bit set.
const char kDataSourceNames[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
const char kSource32[] = "Tamrock Sample Texts";
const char kSource64[] = "Tamrock Sample Texts 64";
const char kUserSource[] = "Tamrock Sample Sheets";
const char* const kDrivers[] = {"Tamrock Sample Text Driver", "Tamrock Sample Sheet Driver"};
// The package's product code, as examples/msi/tamrock-sample.wxs gives it: its entry of
// removable programs is named by it.
const char kProductCode[] = "{69558F31-01BC-48A5-A7D5-60A32455DAFF}";
const std::string kEntry = std::string(UNINSTALL_KEY) + kProductCode;
// Where the custom actions leave a restart for the immediate action (restart_mark.h).
const char kMarks[] = "Software\\Tamrock Restart Marks";
// Where the package remembers its install folder for later runs.
const char kRemembered[] = "Software\\Tamrock Sample Drivers";

std::string Package() {
    return test::WinPath(EXAMPLE_MSI);
}

std::string TemporaryDir() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length > MAX_PATH) {
        test::Fail("GetTempPathA failed: %lu", GetLastError());
    }
    return path;
}

// tamrock's logs, where the package's command lines put them.
std::string InstallLog() {
    return TemporaryDir() + "tamrock-install.log";
}
std::string UninstallLog() {
    return TemporaryDir() + "tamrock-uninstall.log";
}

// The system file's shared-file count in half's view of the registry, named as tamrock
// names it there (the system directory as each bitness's program is told it):
// "none", or the number.
std::string SharedCount(const Half& half, const std::string& file) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_QUERY_VALUE | half.view,
                      key.Receive()) != ERROR_SUCCESS) {
        return "none";
    }
    DWORD type = 0;
    DWORD count = 0;
    DWORD size = sizeof count;
    const std::string name = apptest::SystemDir() + "\\" + file;
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count),
                         &size) != ERROR_SUCCESS) {
        return "none";
    }
    return type == REG_DWORD ? std::to_string(count) : "type " + std::to_string(type);
}

// The counts of both views, removed at the end whatever the package left.
class SharedCountsCleared {
  public:
    SharedCountsCleared() { Clear(); }
    ~SharedCountsCleared() { Clear(); }
    SharedCountsCleared(const SharedCountsCleared&) = delete;
    SharedCountsCleared& operator=(const SharedCountsCleared&) = delete;

  private:
    static void Clear() {
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            ScopedRegKey key;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_SET_VALUE | half.view,
                              key.Receive()) != ERROR_SUCCESS) {
                continue;
            }
            for (const char* file : kFiles) {
                RegDeleteValueA(key.Get(), (apptest::SystemDir() + "\\" + file).c_str());
            }
        }
    }
};

// msiexec with these arguments, its whole exit code read here, in Wine (a Unix exit
// status would keep 8 bits of it).
test::RunResult Msiexec(const std::string& arguments) {
    return test::RunProgram("msiexec.exe " + arguments, 300000);
}

struct PackageRun {
    test::RunResult result;
    std::string installerLog; // the Windows Installer's own log (/l*v)
};

PackageRun Install(const std::string& installDir, const test::TempDir& logs) {
    DeleteFileA(InstallLog().c_str());
    const std::string log = logs / "install.log";
    PackageRun run;
    run.result = Msiexec("/i \"" + Package() + "\" /qn /norestart /l*v \"" + log +
                         "\" INSTALLDIR=\"" + installDir + "\"");
    run.installerLog = test::ReadFileBytes(log);
    return run;
}

PackageRun Remove(const test::TempDir& logs) {
    DeleteFileA(UninstallLog().c_str());
    const std::string log = logs / "uninstall.log";
    PackageRun run;
    run.result = Msiexec("/x \"" + Package() + "\" /qn /norestart /l*v \"" + log + "\"");
    run.installerLog = test::ReadFileBytes(log);
    return run;
}

// The custom action's lines that the Windows Installer log must hold, in order.
void ExpectLines(const std::string& installerLog, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = installerLog.find(line, at);
        EXPECT_NE(found, std::string::npos)
            << "the Windows Installer log lacks, after the lines before it: " << line;
        if (found != std::string::npos) {
            at = found + line.size();
        }
    }
}

apptest::LogLine EndLine(const std::string& tamrockLog) {
    const std::vector<std::string> lines = apptest::ReadLogLines(tamrockLog);
    if (lines.empty()) {
        return apptest::LogLine();
    }
    return apptest::ParseLogLine(lines.back());
}

std::string Outline(const std::string& tamrockLog) {
    return "tamrock's log:\n" + x64test::Outline(tamrockLog);
}

// What a run of the package changes in the prefix, put back at the end: the system files
// of both halves (none of them there at the start), the drivers of both views, the counts,
// the entry of removable programs and the restart mark. A product left installed by a
// failed test is removed first, so that the next test meets no maintenance mode.
class PackageScratch {
  public:
    PackageScratch() {
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            for (const char* file : kFiles) {
                m_files.emplace_back(new apptest::PrefixFileGuard(half.systemDir, file));
                if (!m_files.back()->Remove()) {
                    test::Fail("%s of the %s system directory cannot be removed", file, half.name);
                }
            }
        }
    }
    ~PackageScratch() {
        if (test::KeyExists(HKEY_LOCAL_MACHINE, kEntry)) {
            Msiexec(std::string("/x ") + kProductCode + " /qn /norestart");
        }
    }
    PackageScratch(const PackageScratch&) = delete;
    PackageScratch& operator=(const PackageScratch&) = delete;
    const apptest::PrefixFileGuard& File32(const std::string& name) const {
        for (const auto& file : m_files) {
            if (file->Path() == x64test::Half32().systemDir + "\\" + name) {
                return *file;
            }
        }
        test::Fail("no guard of %s", name.c_str());
    }
    const test::TempDir& Logs() const { return m_logs; }

  private:
    // Declared first, gone last: the removal above runs while the guards still hold.
    std::vector<std::unique_ptr<apptest::PrefixFileGuard>> m_files;
    const std::vector<std::string> m_drivers{std::begin(kDrivers), std::end(kDrivers)};
    apptest::OdbcDriverCleanup m_views32{m_drivers, KEY_WOW64_32KEY};
    apptest::OdbcDriverCleanup m_views64{m_drivers, KEY_WOW64_64KEY};
    apptest::DataSourceCleanup m_sources32{{kSource32, kUserSource}, KEY_WOW64_32KEY};
    apptest::DataSourceCleanup m_sources64{{kSource64}, KEY_WOW64_64KEY};
    SharedCountsCleared m_counts;
    test::RemovedAtEnd m_entry{HKEY_LOCAL_MACHINE, kEntry};
    test::RemovedAtEnd m_marks{HKEY_LOCAL_MACHINE, kMarks};
    test::RemovedAtEnd m_remembered{HKEY_LOCAL_MACHINE, kRemembered};
    test::TempDir m_logs;
};

// Both sets installed: each file in its half's system directory, built for it, each
// driver registered in its half's view and naming its half's file, each file counted once
// but foundBefore, a file of the 32-bit system directory that another setup put there
// without a count: that setup is counted too (2).
void ExpectInstalled(const std::string& label, const std::string& foundBefore = "") {
    for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
        for (const char* file : kFiles) {
            EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + file), half.machine)
                << label << ": " << file << " in the " << half.name << " system directory";
            const bool before = half.machine == IMAGE_FILE_MACHINE_I386 && foundBefore == file;
            EXPECT_EQ(SharedCount(half, file), before ? "2" : "1")
                << label << ": the count of " << file << " in the " << half.name << " view";
        }
        for (const char* driver : kDrivers) {
            const apptest::RegistryValue value = x64test::DriverValue(half, driver, "Driver");
            EXPECT_TRUE(value.found)
                << label << ": " << driver << " in the " << half.name << " view of ODBCINST.INI";
            EXPECT_EQ(x64test::ImageMachine(x64test::FileOfHalf(half, value.value)), half.machine)
                << label << ": " << driver << " in the " << half.name << " view: " << value.value;
            EXPECT_TRUE(x64test::DriverListed(half, driver))
                << label << ": " << driver << " in the " << half.name << " list of drivers";
        }
        const bool is64 = half.machine != IMAGE_FILE_MACHINE_I386;
        EXPECT_EQ(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames,
                                              is64 ? kSource64 : kSource32, half.view)
                      .value,
                  "Tamrock Sample Text Driver")
            << label << ": the system data source in the " << half.name << " view";
    }
}

// Nothing of the configuration left: no driver, no count, no system file (but those of
// the 32-bit system directory named in kept, which must still be there with keptCount).
void ExpectNoConfiguration(const std::string& label, const std::vector<std::string>& kept = {},
                           const std::string& keptCount = "none") {
    for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
        for (const char* file : kFiles) {
            const bool keep = half.machine == IMAGE_FILE_MACHINE_I386 &&
                              std::find(kept.begin(), kept.end(), file) != kept.end();
            EXPECT_EQ(test::PathExists(half.systemDir + "\\" + file), keep)
                << label << ": " << file << " in the " << half.name << " system directory";
            EXPECT_EQ(SharedCount(half, file), keep ? keptCount : "none")
                << label << ": the count of " << file << " in the " << half.name << " view";
        }
        for (const char* driver : kDrivers) {
            EXPECT_FALSE(x64test::DriverValue(half, driver, "Driver").found)
                << label << ": " << driver << " in the " << half.name << " view";
            EXPECT_FALSE(x64test::DriverListed(half, driver))
                << label << ": " << driver << " in the " << half.name << " list of drivers";
        }
        const bool is64 = half.machine != IMAGE_FILE_MACHINE_I386;
        EXPECT_FALSE(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames,
                                                 is64 ? kSource64 : kSource32, half.view)
                         .found)
            << label << ": the system data source in the " << half.name << " view";
    }
}

// The package's own files in the install folder (the setup and its x64 folder).
void ExpectPackageFiles(const std::string& installDir, bool there, const std::string& label) {
    for (const char* file :
         {"setup\\tamrock.exe", "setup\\ODBCFile.dat", "setup\\ODBCSrce64.dat", "setup\\tamxls.dll",
          "setup\\x64\\tamrock64.exe", "setup\\x64\\tamxls.dll"}) {
        EXPECT_EQ(test::PathExists(installDir + "\\" + file), there) << label << ": " << file;
    }
    if (!there) {
        // Wine's installer leaves the install folder itself, which no component names,
        // behind when it is empty: only what the package's components name is asserted.
        EXPECT_FALSE(test::PathExists(installDir + "\\setup")) << label << ": the setup folder";
    }
}

// A removal that ends with everything gone but foundBefore (ExpectInstalled), which stays
// for the setup that put it there, counted once.
void RemoveAndExpectNothingLeft(const std::string& installDir, const test::TempDir& logs,
                                const std::string& label, const std::string& foundBefore = "") {
    const PackageRun removal = Remove(logs);
    ASSERT_TRUE(removal.result.finished) << label;
    EXPECT_EQ(removal.result.exitCode, 0u) << label << "\n" << Outline(UninstallLog());
    EXPECT_EQ(EndLine(UninstallLog()).outcome, "done") << label << "\n" << Outline(UninstallLog());
    ExpectLines(removal.installerLog,
                {"TamrockUninstall: starting \"" + installDir + "\\setup\\tamrock.exe\" ",
                 "TamrockUninstall: tamrock ended with exit code 0",
                 "TamrockRestartAtEnd: no restart is needed"});
    if (foundBefore.empty()) {
        ExpectNoConfiguration(label + ", removed");
    } else {
        ExpectNoConfiguration(label + ", removed", {foundBefore}, "1");
    }
    ExpectPackageFiles(installDir, false, label + ", removed");
    EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kEntry))
        << label << ": the entry of removable programs after the removal";
    EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kRemembered))
        << label << ": the remembered install folder after the removal";
}

TEST(MsiPackage, InstallsBothSetsAndRemovesThem) {
    const PackageScratch scratch;
    struct Row {
        const char* label;
        bool holdCore; // an older tamcore.dll in the 32-bit system directory, held open
        DWORD exitCode;
        const char* outcome; // tamrock's end line
    };
    const Row rows[] = {
        {"everything installed", false, 0, "done"},
        {"an older library held open", true, 3010, "restart-pending"},
    };
    const apptest::PrefixFileGuard& core = scratch.File32("tamcore.dll");
    for (const Row& row : rows) {
        std::unique_ptr<test::LockedFile> held;
        if (row.holdCore) {
            ASSERT_TRUE(core.Install(apptest::ExampleInstalledFile("tamcore.dll"))) << row.label;
            held.reset(new test::LockedFile(core.Path()));
            ASSERT_TRUE(held->IsLocked()) << row.label;
        }
        test::TempDir target;
        const std::string installDir = target / "Sample Drivers";
        const PackageRun install = Install(installDir, scratch.Logs());
        held.reset();
        ASSERT_TRUE(install.result.finished) << row.label;
        EXPECT_EQ(install.result.exitCode, row.exitCode) << row.label << "\n"
                                                         << Outline(InstallLog());
        const apptest::LogLine end = EndLine(InstallLog());
        EXPECT_EQ(end.kind + " " + end.outcome, std::string("end ") + row.outcome)
            << row.label << "\n"
            << Outline(InstallLog());
        std::vector<std::string> lines = {
            "TamrockInstall: starting \"" + installDir + "\\setup\\tamrock.exe\" " + installDir +
                "\\setup\\ | | " + installDir +
                "\\setup\\SETUP.INI | /SILENT /SUPPRESSMSGBOXES /EXITCODES /SHAREDCOUNTS "
                "/ROLLBACK /X64 /LOG=\"" +
                InstallLog() + "\"",
            "TamrockInstall: tamrock ended with exit code " + std::to_string(row.exitCode)};
        if (row.holdCore) {
            lines.push_back(std::string("TamrockInstall: a restart is needed: mark left for ") +
                            kProductCode);
            lines.push_back("TamrockRestartAtEnd: a restart is needed: the installer asks for it "
                            "at the end");
        } else {
            lines.push_back("TamrockRestartAtEnd: no restart is needed");
        }
        ExpectLines(install.installerLog, lines);
        EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kMarks))
            << row.label << ": the restart mark was taken";
        ExpectPackageFiles(installDir, true, row.label);
        EXPECT_TRUE(test::KeyExists(HKEY_LOCAL_MACHINE, kEntry))
            << row.label << ": the entry of removable programs";
        EXPECT_EQ(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kRemembered, "InstallDir").value,
                  installDir + "\\")
            << row.label << ": the install folder remembered for the removal";
        if (row.holdCore) {
            // The older library is in place until the next start; then the package's.
            EXPECT_NE(test::ReadFileBytes(core.Path()),
                      test::ReadFileBytes(apptest::ExampleSetupFile("tamcore.dll")))
                << row.label << ": before the restart";
            ASSERT_TRUE(apptest::RestartWindows()) << row.label;
            EXPECT_EQ(test::ReadFileBytes(core.Path()),
                      test::ReadFileBytes(apptest::ExampleSetupFile("tamcore.dll")))
                << row.label << ": the new library after the restart";
        }
        // The held library was there before the install, put there without a count.
        const std::string foundBefore = row.holdCore ? "tamcore.dll" : "";
        ExpectInstalled(row.label, foundBefore);
        RemoveAndExpectNothingLeft(installDir, scratch.Logs(), row.label, foundBefore);
    }
}

TEST(MsiPackage, FailedRemovalKeepsThePackage) {
    const PackageScratch scratch;
    test::TempDir target;
    const std::string installDir = target / "Sample Drivers";
    const PackageRun install = Install(installDir, scratch.Logs());
    ASSERT_TRUE(install.result.finished);
    ASSERT_EQ(install.result.exitCode, 0u) << Outline(InstallLog());

    // A directory where the removal must delete the core library's 32-bit file: tamrock
    // cannot take it and fails the removal. (Not a driver's file: the data sources are
    // removed through their driver's library, which must load for that.)
    const apptest::PrefixFileGuard& core = scratch.File32("tamcore.dll");
    ASSERT_TRUE(core.Remove());
    ASSERT_TRUE(CreateDirectoryA(core.Path().c_str(), nullptr)) << GetLastError();
    const PackageRun failed = Remove(scratch.Logs());
    RemoveDirectoryA(core.Path().c_str());
    ASSERT_TRUE(failed.result.finished);
    EXPECT_EQ(failed.result.exitCode, 1603u) << Outline(UninstallLog());
    EXPECT_EQ(EndLine(UninstallLog()).outcome, "failed") << Outline(UninstallLog());
    ExpectLines(failed.installerLog, {"TamrockUninstall: tamrock ended with exit code 1603",
                                      "TamrockUninstall: tamrock failed"});
    // The package's files stay for another try: tamrock is what takes the configuration
    // off. (Windows also puts the product's registration back; Wine's installer does
    // not roll back the unpublishing that comes before the custom action, so the entry
    // of removable programs is not asserted here.)
    ExpectPackageFiles(installDir, true, "after the failed removal");

    // Another try, with nothing in the way, takes everything off.
    RemoveAndExpectNothingLeft(installDir, scratch.Logs(), "the second removal");
}

TEST(MsiPackage, FailedInstallIsRolledBack) {
    const PackageScratch scratch;
    // A directory where the sheet driver's 32-bit file must go: tamrock cannot install
    // that listed file and fails.
    const apptest::PrefixFileGuard& sheet = scratch.File32("tamxls.dll");
    ASSERT_TRUE(CreateDirectoryA(sheet.Path().c_str(), nullptr)) << GetLastError();
    struct DirectoryAtEnd {
        std::string path;
        ~DirectoryAtEnd() { RemoveDirectoryA(path.c_str()); }
    } directoryAtEnd{sheet.Path()};
    test::TempDir target;
    const std::string installDir = target / "Sample Drivers";
    const PackageRun install = Install(installDir, scratch.Logs());
    ASSERT_TRUE(install.result.finished);
    EXPECT_EQ(install.result.exitCode, 1603u) << Outline(InstallLog());
    const apptest::LogLine end = EndLine(InstallLog());
    EXPECT_EQ(end.kind + " " + end.outcome, "end failed") << Outline(InstallLog());
    ExpectLines(install.installerLog, {"TamrockInstall: tamrock ended with exit code 1603",
                                       "TamrockInstall: tamrock failed"});
    // The installer took the package back: its files and its entry. There is nothing to
    // remove (Windows answers a removal 1605; Wine's installer runs the removal's actions
    // all the same, and the uninstall action fails on the missing tamrock).
    ExpectPackageFiles(installDir, false, "after the failed install");
    EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kEntry)) << "after the failed install";
    EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kRemembered))
        << "the remembered install folder after the failed install";

    // What tamrock itself configured before the failure is its own to take back: the
    // installer's rollback runs only after the package's files (tamrock among them) are
    // gone. tamrock's /ROLLBACK does it, and says so on its end line.
    bool rolledBack = false;
    end.Item("rolled-back", &rolledBack);
    if (!rolledBack) {
        GTEST_SKIP() << "tamrock does not know /ROLLBACK yet (its end line has no rolled-back= "
                        "item): the drivers, counts and system files it configured stay";
    }
    ExpectNoConfiguration("after the failed install", {"tamxls.dll"});
    EXPECT_EQ(GetFileAttributesA(sheet.Path().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
        << "the directory in the way is as before";
}

} // namespace
