// HasFloatingPointProcessor, GetSystemFileStatus and CanOpenServiceManager.
#include "setup/system/system_queries.h"

#include "setup/paths/directories.h"
#include "tests/harness/test_support.h"
#include "tests/system/root_override.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\FloatingPointProcessor";

TEST(HasFloatingPointProcessor, TheMachinesKeyHasOne) {
    EXPECT_EQ(HasFloatingPointProcessor(), 1);
}

// A machine of the test's making: HKEY_LOCAL_MACHINE points at a scratch key.
TEST(HasFloatingPointProcessor, OneSubkeyPerProcessorCounts) {
    {
        test::OverriddenRootKey machine(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(HasFloatingPointProcessor(), 0) << "no key";
        test::CreateKey(machine.Key(), kProcessorKey);
        EXPECT_EQ(HasFloatingPointProcessor(), 0) << "a key without subkey";
        test::CreateKey(machine.Key(), std::string(kProcessorKey) + "\\0");
        EXPECT_EQ(HasFloatingPointProcessor(), 1) << "one processor";
    }
    EXPECT_EQ(HasFloatingPointProcessor(), 1) << "the real key is back";
}

TEST(GetSystemFileStatus, FillsTheRecordOfAFileInTheSystemDirectory) {
    const std::string path = std::string(QuerySystemDir()) + "\\kernel32.dll";
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) << path;

    struct stat record;
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(GetSystemFileStatus("kernel32.dll", &record), 1);
    EXPECT_EQ(static_cast<DWORD>(record.st_size), attributes.nFileSizeLow);
    EXPECT_TRUE(record.st_mode & S_IFREG);

    // A null record is left alone (no fault); a missing file leaves the caller's bytes.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(GetSystemFileStatus("kernel32.dll", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "null record";
    struct stat untouched;
    std::memset(&record, 0x5A, sizeof record);
    std::memset(&untouched, 0x5A, sizeof untouched);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(GetSystemFileStatus("no_such_file_here.dll", &record), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "missing file";
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
}

TEST(CanOpenServiceManager, OpensOnEveryIdentity) {
    // Off Windows NT without asking; on NT the prefix's manager lets its user in.
    EXPECT_EQ(CanOpenServiceManager(), 1) << "identity '" << test::WineIdentity() << "'";
}

} // namespace
