// Starting the 64-bit set's program: a program that cannot be started says why in the
// words of its cause.
#include "app/x64_set.h"

#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(X64SetProgram, APathPastMaxPathIsTooLong) {
    test::TempDir dir;
    // Each component fits; the whole path does not.
    std::string program = dir.Path();
    while (program.size() < MAX_PATH + 20) {
        program += "\\" + std::string(60, 'd');
    }
    program += "\\x64\\tamrock64.exe";
    for (const size_t length : {program.size(), static_cast<size_t>(MAX_PATH)}) {
        const std::string path = program.substr(0, length);
        SCOPED_TRACE("a path of " + std::to_string(path.size()) + " characters");
        DWORD exitCode = 12345;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(RunX64SetProgram(path.c_str(), "", INVALID_HANDLE_VALUE, &exitCode));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(exitCode, 12345u);
    }
}

} // namespace
