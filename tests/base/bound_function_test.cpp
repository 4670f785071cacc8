// The run-time binder: a function of a loaded module called through its own type, and
// null with the reason for what is not there.
#include "base/bound_function.h"

#include <gtest/gtest.h>

namespace {

using GetCurrentProcessIdFn = DWORD(WINAPI*)();
using GetSystemDirectoryFn = UINT(WINAPI*)(LPSTR, UINT);

TEST(BoundFunction, CallsTheExportThroughItsOwnType) {
    const auto processId = BoundFunction<GetCurrentProcessIdFn>(GetModuleHandleA("kernel32.dll"),
                                                                "GetCurrentProcessId");
    ASSERT_NE(processId, nullptr);
    EXPECT_EQ(processId(), GetCurrentProcessId());

    const auto systemDirectory =
        LoadedModuleFunction<GetSystemDirectoryFn>("kernel32.dll", "GetSystemDirectoryA");
    ASSERT_NE(systemDirectory, nullptr);
    char bound[MAX_PATH] = {};
    char direct[MAX_PATH] = {};
    ASSERT_NE(systemDirectory(bound, sizeof bound), 0u);
    ASSERT_NE(GetSystemDirectoryA(direct, sizeof direct), 0u);
    EXPECT_STREQ(bound, direct);
}

TEST(BoundFunction, NullWithTheReasonForWhatIsNotThere) {
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(BoundFunction<GetCurrentProcessIdFn>(GetModuleHandleA("kernel32.dll"),
                                                   "NoSuchFunctionAnywhere"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    SetLastError(0xDEADBEEF);
    EXPECT_EQ(BoundFunction<GetCurrentProcessIdFn>(nullptr, "GetCurrentProcessId"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A module the process has not loaded is not loaded by the look-up.
    ASSERT_EQ(GetModuleHandleA("mapi32.dll"), nullptr) << "the test needs mapi32.dll unloaded";
    EXPECT_EQ(LoadedModuleFunction<GetCurrentProcessIdFn>("mapi32.dll", "MAPIInitialize"), nullptr);
    EXPECT_EQ(GetModuleHandleA("mapi32.dll"), nullptr);
}

} // namespace
