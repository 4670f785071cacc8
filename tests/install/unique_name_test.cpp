#include "setup/install/reboot_replace.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

bool IsFiveDigits(const std::string& name) {
    if (name.size() != 5) {
        return false;
    }
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

TEST(MakeUniqueName, FreeFiveDigitNameInTheDirectory) {
    test::TempDir dir;
    for (const std::string& directory : {dir.Path(), dir.Path() + "\\", dir.Path() + "\\\\"}) {
        const std::string name = MakeUniqueName(directory.c_str()).Str();
        SCOPED_TRACE(directory + " -> " + name);
        ASSERT_EQ(name.substr(0, dir.Path().size() + 1), dir.Path() + "\\");
        EXPECT_TRUE(IsFiveDigits(name.substr(dir.Path().size() + 1)));
        EXPECT_FALSE(test::PathExists(name));
    }
}

TEST(MakeTempFileName, NamesAFreeFileInTheTemporaryDirectory) {
    test::TempDir dir;
    install_test::PrivateTempDir temp(dir.Path());
    const std::string name = MakeTempFileName().Str();
    ASSERT_EQ(name.substr(0, dir.Path().size() + 1), dir.Path() + "\\") << name;
    EXPECT_TRUE(IsFiveDigits(name.substr(dir.Path().size() + 1))) << name;
}

// Within one second (one seed) MakeUniqueName draws the same candidates: taking every
// name it offers until it offers none makes every one of them exist. It tries at most
// 100, so no more than 100 names are taken.
TEST(MakeUniqueName, EmptyWhenEveryCandidateIsTaken) {
    test::TempDir dir;
    std::vector<std::string> taken;
    ASSERT_TRUE(install_test::TakeEveryCandidate(dir.Path(), taken));
    std::set<std::string> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
    for (const std::string& name : taken) {
        EXPECT_TRUE(IsFiveDigits(name.substr(dir.Path().size() + 1))) << name;
    }
    // Duplicates among 100 draws from 32768 are rare; more than 100 are never tried.
    EXPECT_LE(taken.size(), 100u);
    EXPECT_GE(taken.size(), 90u);
}

} // namespace
