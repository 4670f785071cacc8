/*
 * Checks how GetSystemDir chooses its result by putting an entry named 1234 in its way in the real
 * system directory. With the name free it returns the system directory and leaves no entry behind;
 * with a directory or file of that name present it returns the Windows directory. The tests first
 * move to the Windows directory, so that the change of current directory shows.
 */
#include "setup/paths/directories.h"

#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The call without a buffer returns the size with the terminator, the second one the length
// without it.
std::string SystemDirectory() {
    std::vector<char> buffer(GetSystemDirectoryA(nullptr, 0) + 1);
    const UINT length = GetSystemDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
    return std::string(buffer.data(), length);
}

bool SamePath(const CString& a, const std::string& b) {
    return lstrcmpiA(a, b.c_str()) == 0;
}

// The probe entry in the prefix's system directory, removed whatever the test did.
class SystemDirTest : public ::testing::Test {
  protected:
    void TearDown() override {
        SetCurrentDirectoryA(GetWindowsDir());
        test::RemoveTree(m_probe);
    }
    const std::string m_system = SystemDirectory();
    const std::string m_probe = m_system + "\\1234";
};

TEST_F(SystemDirTest, IsTheSystemDirectoryWhenWritableAndBecomesCurrent) {
    ASSERT_FALSE(test::PathExists(m_probe)) << "left over in the prefix";
    SetCurrentDirectoryA(GetWindowsDir());
    EXPECT_STREQ(GetSystemDir(), m_system.c_str());
    EXPECT_FALSE(test::PathExists(m_probe));
    EXPECT_TRUE(SamePath(GetCurrentDir(), m_system)) << GetCurrentDir();
}

TEST_F(SystemDirTest, FallsBackToTheWindowsDirectoryWhenTheProbeCannotBeMade) {
    ASSERT_TRUE(CreateDirectoryA(m_probe.c_str(), nullptr));
    SetCurrentDirectoryA(GetWindowsDir());
    EXPECT_STREQ(GetSystemDir(), GetWindowsDir());
    EXPECT_TRUE(test::PathExists(m_probe)) << "the entry in the way is left alone";
    EXPECT_TRUE(SamePath(GetCurrentDir(), m_system)) << GetCurrentDir();
    // The directory must go before a file can take its name.
    test::RemoveTree(m_probe);

    test::WriteFileBytes(m_probe, "a file named 1234");
    EXPECT_STREQ(GetSystemDir(), GetWindowsDir());
    EXPECT_EQ(test::ReadFileBytes(m_probe), "a file named 1234");
}

} // namespace
