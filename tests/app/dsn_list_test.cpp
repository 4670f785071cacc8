// The list of data sources (ODBCDsn.dat): its lines, what is refused and why, the file
// absent, read or unreadable, and how a data source's driver is matched.
#include "app/dsn_list.h"

#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include "tests/app/zero_lists.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using apptest::Bytes;
using apptest::Text;
using test::Escaped;

namespace {

TEST(DsnList, ALineGivesScopeDriverAttributesAndName) {
    const struct Row {
        std::string line;
        DsnScope scope;
        const char* driver;
        std::string attributes;
        const char* name;
    } rows[] = {
        {"system|Tamrock Sample Text Driver|DSN=Sales;Directory=C:\\Data", DsnScope::kSystem,
         "Tamrock Sample Text Driver", Bytes("DSN=Sales\0Directory=C:\\Data\0\0"), "Sales"},
        // Every field and pair trimmed, empty pairs left out, scope and key in any case.
        {" User | Drv | dsn = A ; ; X=1 ;", DsnScope::kUser, "Drv", Bytes("dsn = A\0X=1\0\0"), "A"},
        {"\tSYSTEM|Drv|Dsn=My Source", DsnScope::kSystem, "Drv", Bytes("Dsn=My Source\0\0"),
         "My Source"},
        // A bar after the second is the attributes' own; a pair without "=" is passed on.
        {"user|Drv|DSN=A|B;ReadOnly", DsnScope::kUser, "Drv", Bytes("DSN=A|B\0ReadOnly\0\0"),
         "A|B"},
    };
    for (const Row& row : rows) {
        const DataSourceEntry entry = ParseDataSourceLine(row.line.c_str());
        EXPECT_EQ(entry.refusal, "") << row.line;
        EXPECT_EQ(entry.scope, row.scope) << row.line;
        EXPECT_EQ(entry.driver, row.driver) << row.line;
        EXPECT_EQ(Escaped(Text(entry.attributes)), Escaped(row.attributes)) << row.line;
        EXPECT_EQ(entry.name, row.name) << row.line;
        EXPECT_EQ(entry.subject, row.name) << row.line;
    }
}

TEST(DsnList, ALineWithoutScopeDriverOrOneNameIsRefused) {
    const struct Row {
        std::string line;
        const char* refusal;
        std::string subject; // the name when there is one, else the trimmed line
    } rows[] = {
        {"global|Drv|DSN=A", "the scope is neither system nor user", "A"},
        {"|Drv|DSN=A", "the scope is neither system nor user", "A"},
        {"DSN=A", "the scope is neither system nor user", "DSN=A"},
        {"system s|Drv|DSN=A", "the scope is neither system nor user", "A"},
        {"system||DSN=A", "the line names no driver", "A"},
        {"  system|Drv|X=1  ", "the attributes hold no DSN=<name>", "system|Drv|X=1"},
        {"system|Drv", "the attributes hold no DSN=<name>", "system|Drv"},
        {"system|Drv|DSN= ;X=1", "the attributes hold no DSN=<name>", "system|Drv|DSN= ;X=1"},
        {"system|Drv|DSNX=1;A DSN=2;DSN", "the attributes hold no DSN=<name>",
         "system|Drv|DSNX=1;A DSN=2;DSN"},
        {"user|Drv|DSN=A;dsn=B", "the attributes hold DSN= more than once", "A"},
        // No name is read from it: the line is its subject, zero byte and all.
        {Bytes(" system|Drv|DSN=A\0;X=1"), "the line holds a zero byte",
         Bytes("system|Drv|DSN=A\0;X=1")},
    };
    for (const Row& row : rows) {
        const CString line(row.line.data(), static_cast<int>(row.line.size()));
        const DataSourceEntry entry = ParseDataSourceLine(line);
        EXPECT_EQ(entry.refusal, row.refusal) << Escaped(row.line);
        EXPECT_EQ(Escaped(entry.subject.Str()), Escaped(row.subject)) << Escaped(row.line);
    }
}

TEST(DsnList, TheFileIsReadLineByLineEmptyLinesSkippedLongLinesWhole) {
    test::TempDir dir;
    const std::string path = dir / "ODBCDsn.dat";
    const std::string longValue(1500, 'x'); // longer than a piece of the line reader
    test::WriteFileBytes(path, "system|Drv|DSN=First\r\n\r\n\n"
                               "user|Drv|DSN=Long;Value=" +
                                   longValue +
                                   "\r\n"
                                   "bad line\r\n"
                                   "system|Other|DSN=Last"); // no line end
    const DataSourceList list = ReadDataSourceList(path.c_str());
    ASSERT_EQ(list.state, DataSourceList::kRead);
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.entries[0].name, "First");
    EXPECT_EQ(list.entries[1].name, "Long");
    EXPECT_EQ(
        Escaped(Text(list.entries[1].attributes)),
        Escaped("DSN=Long" + std::string(1, '\0') + "Value=" + longValue + std::string(2, '\0')));
    EXPECT_EQ(list.entries[2].subject, "bad line");
    EXPECT_NE(list.entries[2].refusal, "");
    EXPECT_EQ(list.entries[3].name, "Last");
    EXPECT_EQ(list.entries[3].driver, "Other");

    test::WriteFileBytes(path, "");
    const DataSourceList empty = ReadDataSourceList(path.c_str());
    EXPECT_EQ(empty.state, DataSourceList::kRead);
    EXPECT_TRUE(empty.entries.empty());
}

TEST(DsnList, AnAbsentFileIsNoListAndAnUnreadableOneSaysWhy) {
    test::TempDir dir;
    for (const std::string& path : {dir / "ODBCDsn.dat", dir / "missing\\ODBCDsn.dat"}) {
        const DataSourceList list = ReadDataSourceList(path.c_str());
        EXPECT_EQ(list.state, DataSourceList::kAbsent) << path;
        EXPECT_TRUE(list.entries.empty()) << path;
    }

    const std::string held = dir / "held.dat";
    test::WriteFileBytes(held, "system|Drv|DSN=A\r\n");
    {
        test::LockedFile lock(held);
        ASSERT_TRUE(lock.IsLocked());
        const DataSourceList list = ReadDataSourceList(held.c_str());
        EXPECT_EQ(list.state, DataSourceList::kUnreadable);
        EXPECT_EQ(list.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(list.entries.empty());
    }

    const std::string folder = dir / "folder.dat";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const DataSourceList list = ReadDataSourceList(folder.c_str());
    EXPECT_EQ(list.state, DataSourceList::kUnreadable);
    EXPECT_NE(list.error, static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(DsnList, ADriverIsMatchedTrimmedAndCaseIgnored) {
    const struct Row {
        const char* dataSourceDriver;
        const char* description;
        bool same;
    } rows[] = {
        {"Tamrock Sample Text Driver", "Tamrock Sample Text Driver", true},
        {"tamrock sample TEXT driver", " Tamrock Sample Text Driver\t", true},
        {"Tamrock Sample Text", "Tamrock Sample Text Driver", false},
        {"Tamrock  Sample Text Driver", "Tamrock Sample Text Driver", false},
        {"", "", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SameDriverDescription(row.dataSourceDriver, row.description), row.same)
            << "\"" << row.dataSourceDriver << "\" / \"" << row.description << "\"";
    }
}

TEST(DsnList, RequestsAndTheRemovalsAttributes) {
    // The installer's request numbers: ODBC_ADD_SYS_DSN, ODBC_ADD_DSN, ODBC_REMOVE_SYS_DSN,
    // ODBC_REMOVE_DSN.
    EXPECT_EQ(DsnAddRequest(DsnScope::kSystem), 4);
    EXPECT_EQ(DsnAddRequest(DsnScope::kUser), 1);
    EXPECT_EQ(DsnRemoveRequest(DsnScope::kSystem), 6);
    EXPECT_EQ(DsnRemoveRequest(DsnScope::kUser), 3);
    EXPECT_STREQ(DsnScopeText(DsnScope::kSystem), "system");
    EXPECT_STREQ(DsnScopeText(DsnScope::kUser), "user");
    EXPECT_EQ(Escaped(Text(DsnRemovalAttributes("My Sales"))), Escaped(Bytes("DSN=My Sales\0\0")));
}

// The example setup's lists: every data source is read, and its driver is one of the
// set's own drivers.
TEST(DsnList, TheExampleSetupsDataSourcesNameItsDrivers) {
    const struct {
        const char* dataSources;
        const char* drivers;
    } sets[] = {{kDsnList32, "ODBCSrce.dat"}, {kDsnList64, "ODBCSrce64.dat"}};
    for (const auto& set : sets) {
        const std::string dir = test::WinPath(EXAMPLE_LISTS_DIR);
        std::vector<CString> descriptions;
        ASSERT_TRUE(ForEachLine((dir + "\\" + set.drivers).c_str(), [&](const CString& line) {
            if (!line.IsEmpty()) {
                descriptions.push_back(StrBefore(line, "|"));
            }
        })) << set.drivers;
        const DataSourceList list = ReadDataSourceList((dir + "\\" + set.dataSources).c_str());
        ASSERT_EQ(list.state, DataSourceList::kRead) << set.dataSources;
        EXPECT_FALSE(list.entries.empty()) << set.dataSources;
        for (const DataSourceEntry& entry : list.entries) {
            EXPECT_EQ(entry.refusal, "") << set.dataSources << ": " << entry.subject;
            bool known = false;
            for (const CString& description : descriptions) {
                known = known || SameDriverDescription(entry.driver, description);
            }
            EXPECT_TRUE(known) << set.dataSources << ": " << entry.driver;
        }
    }
}

} // namespace
