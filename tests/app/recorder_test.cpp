// The recording ODBC installer's data-source call, called directly: the record line
// with its request, driver and attribute bytes, the scripted results and errors.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"
#include "tests/app/dsn_calls.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ConfigDataSourceFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SHORT(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

// Splits at each newline and leaves the newline out. Text after the last newline is dropped, so
// "a\nb" gives only "a" and a record without its line end would show up as missing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(Recorder, RecordsEachDataSourceCallAndScriptsItsResultAndErrors) {
    test::TempDir dir;
    // Under a name of its own: a file named odbccp32.dll would be Wine's own library.
    const std::string library = dir / "odbcrec.dll";
    ASSERT_TRUE(apptest::Copy(apptest::RecorderDll(), library));
    const std::string log = dir / "calls.log";
    test::ScopedEnvironment record("ODBC_RECORD_LOG", log);
    // One result per data-source call, in order: the 0 makes the second of the four calls below
    // fail.
    test::ScopedEnvironment results("ODBC_RESULTS", "1,0,1,1");
    // The errors are parted by a newline, each as code:message, and are read back by their
    // position from 1. The variables are set before the library is loaded, so they are in place
    // whenever it reads them.
    test::ScopedEnvironment errors("ODBC_ERROR", "18:Could not create the data source\n13:No lib");
    const ScopedModule recorder(LoadLibraryA(library.c_str()));
    ASSERT_TRUE(recorder.IsValid()) << GetLastError();
    const auto configure = reinterpret_cast<ConfigDataSourceFn>(
        reinterpret_cast<void*>(GetProcAddress(recorder.Get(), "SQLConfigDataSource")));
    const auto installerError = reinterpret_cast<InstallerErrorFn>(
        reinterpret_cast<void*>(GetProcAddress(recorder.Get(), "SQLInstallerError")));
    ASSERT_TRUE(configure && installerError);

    // The written \0 and the literal's own terminator make the double null that ends the list.
    // sizeof counts both, 29 bytes in all, and the expected record is built from the same bytes.
    const char sales[] = "DSN=Sales\0Directory=C:\\Data\0";
    EXPECT_TRUE(configure(nullptr, 4, "Tam Driver", sales));
    DWORD code = 0;
    char message[64] = {};
    WORD length = 0;
    // 100 is SQL_NO_DATA, and 0 in the calls below is SQL_SUCCESS.
    EXPECT_EQ(installerError(1, &code, message, sizeof message, &length), 100)
        << "no error after a call that succeeded";

    EXPECT_FALSE(configure(nullptr, 3, "Tam Driver", "DSN=A\0"));
    EXPECT_EQ(installerError(1, &code, message, sizeof message, &length), 0);
    EXPECT_EQ(code, 18u);
    EXPECT_STREQ(message, "Could not create the data source");
    EXPECT_EQ(installerError(2, &code, message, sizeof message, &length), 0);
    EXPECT_EQ(code, 13u);
    EXPECT_STREQ(message, "No lib");
    // Only two errors are scripted, so the third position is past the end.
    EXPECT_EQ(installerError(3, &code, message, sizeof message, &length), 100);

    EXPECT_TRUE(configure(GetDesktopWindow(), 1, "Tam Driver", nullptr));
    EXPECT_TRUE(configure(nullptr, 6, "Tam Driver", ""));

    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string zero(1, '\0');
    const std::vector<std::string> expected = {
        apptest::ConfigDataSourceCall(4, "Tam Driver", std::string(sales, sizeof sales), "absent"),
        "SQLInstallerError error=1 max=64 msg=set out=set",
        apptest::ConfigDataSourceCall(3, "Tam Driver", "DSN=A" + zero + zero, "absent"),
        "SQLInstallerError error=1 max=64 msg=set out=set",
        "SQLInstallerError error=2 max=64 msg=set out=set",
        "SQLInstallerError error=3 max=64 msg=set out=set",
        "SQLConfigDataSource parent=set request=1 driver=Tam Driver attributes=null wait=absent",
        apptest::ConfigDataSourceCall(6, "Tam Driver", zero, "absent"),
    };
    // The log is read while the library is still loaded, so the list holds no line for its
    // unloading.
    EXPECT_EQ(apptest::JoinLines(Lines(test::ReadFileBytes(log))), apptest::JoinLines(expected));
}

} // namespace
