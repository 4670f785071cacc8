#include "setup/install/unique_name.h"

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

// Within one second MakeUniqueName draws the same candidates, in the order of the
// runtime's rand() formula from the seed time(nullptr). With the first 99 taken it
// offers the 100th; with the first 100 taken it gives up, though the 101st is free.
TEST(MakeUniqueName, TriesAHundredCandidates) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        test::TempDir dir;
        const time_t second = install_test::NextSecond();
        const std::vector<std::string> names = install_test::Candidates(second, 101);
        const std::vector<std::string> taken = install_test::TakeCandidates(dir.Path(), second, 99);
        const std::string hundredth = MakeUniqueName(dir.Path().c_str()).Str();
        test::WriteFileBytes(dir / names[99], "");
        const std::string none = MakeUniqueName(dir.Path().c_str()).Str();
        if (time(nullptr) != second) {
            continue; // the seed changed on the way: again
        }
        std::set<std::string> first99(names.begin(), names.begin() + 99);
        if (first99.count(names[99]) || first99.count(names[100]) || names[99] == names[100]) {
            continue; // a repeated draw: the three cases are not told apart
        }
        EXPECT_EQ(hundredth, dir / names[99]);
        EXPECT_EQ(none, "");
        EXPECT_FALSE(test::PathExists(dir / names[100]));
        return;
    }
    FAIL() << "no attempt stayed within one second";
}

// A name is free only when nothing has it: a directory of that name would make the file
// that is to be created there fail. With the first candidate taken the second is offered.
TEST(MakeUniqueName, ADirectoryTakesTheNameAsAFileDoes) {
    const struct {
        const char* name;
        bool directory;
    } rows[] = {{"a file", false}, {"a directory", true}};
    for (const auto& row : rows) {
        bool shown = false;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            test::TempDir dir;
            const time_t second = install_test::NextSecond();
            const std::vector<std::string> names = install_test::Candidates(second, 2);
            if (names[0] == names[1]) {
                continue; // a repeated draw: the first would be offered anyway
            }
            const std::string taken = dir / names[0];
            if (row.directory) {
                ASSERT_TRUE(CreateDirectoryA(taken.c_str(), nullptr)) << row.name;
            } else {
                test::WriteFileBytes(taken, "");
            }
            const std::string offered = MakeUniqueName(dir.Path().c_str()).Str();
            if (time(nullptr) != second) {
                continue; // the seed changed on the way: again
            }
            EXPECT_EQ(offered, dir / names[1]) << row.name << " named " << names[0];
            shown = true;
        }
        EXPECT_TRUE(shown) << row.name << ": no attempt stayed within one second";
    }
}

} // namespace
