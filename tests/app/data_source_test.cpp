// Data sources with Wine's own ODBC installer and the sample setup library (its build
// that records each call): a driver registered in the keyword form with Driver= and
// Setup=, and SQLConfigDataSource reaching the library's ConfigDSN with the request and
// every attribute of a line of the data-source list.
//
// Wine 8's SQLConfigDataSource, like its SQLConfigDriver, loads the library named by the
// driver's Driver value, not its Setup value (a driver with only Setup= naming the
// library fails with error 13): the fixture driver names one library for both.
//
// Windows keeps a system data source's name under HKLM\Software\ODBC\ODBC.INI\ODBC Data
// Sources and its attributes under HKLM\Software\ODBC\ODBC.INI\<name>, a user one's both
// under HKCU. Wine 8 keeps every name under HKLM and every attribute under HKCU: the
// tests assert the calls and the HKLM name of a system data source, not Wine's places.
#include "app/driver_keywords.h"
#include "app/dsn_list.h"
#include "app/odbc_installer.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <string>
#include <vector>

namespace {

using apptest::DataSourceCleanup;

const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI\\";
const char kDataSourceNames[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
// Names are short: the installer refuses one of more than 32 characters (error 9).

// Registers a driver in the keyword form of an ODBCSrce.dat line's attribute text.
bool RegisterDriver(const std::string& description, const std::string& attributeText) {
    const std::vector<char> keywords =
        DriverKeywordList(description.c_str(), attributeText.c_str());
    char path[MAX_PATH] = {};
    WORD length = 0;
    return OdbcInstallDriver(nullptr, keywords.data(), path, sizeof path, &length) == TRUE;
}

// The line's data source added or removed as the data-source step does it.
BOOL Add(const DataSourceEntry& entry) {
    return OdbcConfigDataSource(nullptr, DsnAddRequest(entry.scope), entry.driver,
                                entry.attributes.data());
}
BOOL Remove(const DataSourceEntry& entry) {
    const std::vector<char> attributes = DsnRemovalAttributes(entry.name);
    return OdbcConfigDataSource(nullptr, DsnRemoveRequest(entry.scope), entry.driver,
                                attributes.data());
}

// The installer's errors of its last call, "13 Load Library Failed; ...".
std::string Errors() {
    std::string text;
    for (const OdbcInstallerErrorRecord& error : ReadOdbcInstallerErrors()) {
        text += (text.empty() ? "" : "; ") + std::to_string(error.code) + " " + error.message.Str();
    }
    return text;
}

// The recording setup library in the system directory under a name of its own, a
// driver registered with it as Driver= and Setup=, and the file its calls go to.
class DataSource : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.Install(test::WinPath(TAMSETUP_RECORDING_DLL)));
        ASSERT_TRUE(RegisterDriver(m_driver, "Driver=" + m_libraryName + "|Setup=" + m_libraryName +
                                                 "|APILevel=1"))
            << Errors();
    }
    std::string Record() const { return test::ReadFileBytes(m_record); }
    void ClearRecord() const { DeleteFileA(m_record.c_str()); }

    const std::string m_libraryName = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard m_library{m_libraryName};
    test::TempDir m_dir;
    const std::string m_record = m_dir / "setup.log";
    test::ScopedEnvironment m_recordTo{"TAMSETUP_RECORD_LOG", m_record};
    const std::string m_driver = test::UniqueName("Tamrock data source test driver");
    apptest::OdbcDriverCleanup m_cleanup{{m_driver}};
};

TEST_F(DataSource, TheDriverIsRegisteredWithEveryKeywordString) {
    const std::string key = kDrivers + m_driver;
    const std::string file = apptest::SystemDir() + "\\" + m_libraryName;
    const struct {
        const char* name;
        std::string value;
    } rows[] = {{"Driver", file}, {"Setup", file}, {"APILevel", "1"}};
    for (const auto& row : rows) {
        const apptest::RegistryValue value =
            apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, key, row.name);
        EXPECT_TRUE(value.found) << row.name;
        EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, value.value.c_str(), -1,
                                 row.value.c_str(), -1),
                  CSTR_EQUAL)
            << row.name << ": " << value.value;
    }
}

TEST_F(DataSource, ASystemDataSourceReachesConfigDsnWithEveryAttribute) {
    const std::string name = test::UniqueName("Tk system");
    DataSourceCleanup cleanup({name});
    const DataSourceEntry entry = ParseDataSourceLine(
        ("System | " + m_driver + " | DSN=" + name + "; Directory = C:\\Data ;;ReadOnly=1")
            .c_str());
    ASSERT_EQ(entry.refusal, "");
    ASSERT_TRUE(Add(entry)) << Errors();
    // Request 1 (ODBC_ADD_DSN) in the system configuration mode (2), as on Windows.
    EXPECT_EQ(Record(), "ConfigDSN request=1 mode=2 driver=" + m_driver +
                            "\n"
                            "attribute=DSN=" +
                            name +
                            "\n"
                            "attribute=Directory = C:\\Data\n"
                            "attribute=ReadOnly=1\n");
    const apptest::RegistryValue listed =
        apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, name);
    EXPECT_TRUE(listed.found) << "the name under HKLM\\" << kDataSourceNames;
    EXPECT_EQ(listed.value, m_driver) << "the name's value is its driver";

    ClearRecord();
    ASSERT_TRUE(Remove(entry)) << Errors();
    EXPECT_EQ(Record(),
              "ConfigDSN request=3 mode=2 driver=" + m_driver + "\nattribute=DSN=" + name + "\n");
    EXPECT_FALSE(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, name).found)
        << "the name is gone with the data source";
}

TEST_F(DataSource, AUserDataSourceIsConfiguredInTheUserMode) {
    const std::string name = test::UniqueName("Tk user");
    DataSourceCleanup cleanup({name});
    const DataSourceEntry entry =
        ParseDataSourceLine(("user|" + m_driver + "|dsn=" + name + ";Mode=read").c_str());
    ASSERT_EQ(entry.refusal, "");
    ASSERT_TRUE(Add(entry)) << Errors();
    ASSERT_TRUE(Remove(entry)) << Errors();
    EXPECT_EQ(Record(), "ConfigDSN request=1 mode=1 driver=" + m_driver +
                            "\nattribute=dsn=" + name + "\nattribute=Mode=read\n" +
                            "ConfigDSN request=3 mode=1 driver=" + m_driver +
                            "\nattribute=DSN=" + name + "\n");
}

TEST_F(DataSource, ASetupLibraryThatCannotBeLoadedFailsTheCall) {
    const std::string driver = test::UniqueName("Tamrock data source driver without library");
    apptest::OdbcDriverCleanup cleanup({driver});
    ASSERT_TRUE(RegisterDriver(driver, "Driver=tkabsent.dll|Setup=tkabsent.dll")) << Errors();
    const std::string name = test::UniqueName("Tk lost");
    DataSourceCleanup sources({name});
    const DataSourceEntry entry =
        ParseDataSourceLine(("system|" + driver + "|DSN=" + name).c_str());
    EXPECT_FALSE(Add(entry));
    EXPECT_EQ(Errors(), "13 Load Library Failed");
    EXPECT_FALSE(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, name).found);
    EXPECT_EQ(Record(), "") << "no setup library was reached";
}

// A whole run of tamrock.exe with Wine's own installer: a driver line of several keyword
// strings registers Driver and Setup (a line with one bar its one Driver), and each line
// of the data-source list reaches the setup library's ConfigDSN with its request and
// every attribute; a system data source's name is then listed under HKLM.
TEST(DataSourceRun, TamrockRegistersEveryKeywordAndConfiguresEachListedDataSource) {
    const std::string libraryName = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard library(libraryName);
    ASSERT_TRUE(library.Install(test::WinPath(TAMSETUP_RECORDING_DLL)));
    const std::string driver = test::UniqueName("Tamrock data source run driver");
    const std::string plain = test::UniqueName("Tamrock one-bar driver");
    apptest::OdbcDriverCleanup drivers({driver, plain});
    const std::string system = test::UniqueName("Tk run sys");
    const std::string user = test::UniqueName("Tk run usr");
    DataSourceCleanup sources({system, user});
    test::TempDir dir;
    const std::string record = dir / "setup.log";
    const std::string log = dir / "run.log";

    apptest::TamrockSetup setup;
    setup.WriteDriverList(driver + "|Driver=" + libraryName + "|Setup=" + libraryName +
                          "|APILevel=1\r\n" + plain + "|Driver=" + libraryName + "\r\n");
    test::WriteFileBytes(setup / "ODBCDsn.dat", " System | " + driver + " | DSN=" + system +
                                                    "; Directory = C:\\Data ;;ReadOnly=1\r\n"
                                                    "\r\n"
                                                    "USER|" +
                                                    driver + "|dsn=" + user + ";Mode=read\r\n");
    apptest::RunOptions options;
    options.tail = "|||/SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
    options.environment = {{"TAMSETUP_RECORD_LOG", record}};
    const apptest::TamrockRun run = setup.Run(options);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << apptest::JoinLines(apptest::ReadLogLines(log));

    const std::string file = apptest::SystemDir() + "\\" + libraryName;
    const struct {
        std::string description;
        const char* name;
        bool found;
        std::string value;
    } values[] = {{driver, "Driver", true, file},
                  {driver, "Setup", true, file},
                  {driver, "APILevel", true, "1"},
                  {plain, "Driver", true, file},
                  {plain, "Setup", false, ""}};
    for (const auto& row : values) {
        const apptest::RegistryValue value =
            apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDrivers + row.description, row.name);
        EXPECT_EQ(value.found, row.found) << row.description << " " << row.name;
        EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, value.value.c_str(), -1,
                                 row.value.c_str(), -1),
                  CSTR_EQUAL)
            << row.description << " " << row.name << ": " << value.value;
    }
    // Request 1 in the system mode (2), then in the user mode (1), every pair trimmed.
    EXPECT_EQ(test::ReadFileBytes(record),
              "ConfigDSN request=1 mode=2 driver=" + driver + "\nattribute=DSN=" + system +
                  "\nattribute=Directory = C:\\Data\nattribute=ReadOnly=1\n"
                  "ConfigDSN request=1 mode=1 driver=" +
                  driver + "\nattribute=dsn=" + user + "\nattribute=Mode=read\n");
    const apptest::RegistryValue listed =
        apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, system);
    EXPECT_TRUE(listed.found) << "the name under HKLM\\" << kDataSourceNames;
    EXPECT_EQ(listed.value, driver);
    std::vector<std::string> dsnLines;
    for (const std::string& line : apptest::ReadLogLines(log)) {
        const apptest::LogLine parsed = apptest::ParseLogLine(line);
        if (parsed.kind == "dsn") {
            dsnLines.push_back(parsed.subject + " " + parsed.outcome);
        }
    }
    EXPECT_EQ(dsnLines, (std::vector<std::string>{system + " configured", user + " configured"}));
}

} // namespace
