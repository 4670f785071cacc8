#include "setup/install/file_version.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using install_test::Fixture;

constexpr double kTwo16 = 65536.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo48 = 281474976710656.0;

TEST(FileVersion, NumbersAndTextsOfTheFixtures) {
    struct Case {
        const char* fixture;
        double number;
        const char* text;
    };
    const Case cases[] = {
        {"fxfixed", 281483566841860.0, ""}, // 1.2.3.4, no string table
        {"fxtext", 0, "2.5.0.1"},           // text only, fixed block all zeros
        {"fxboth", 3 * kTwo48 + 10 * kTwo32 + 7, "3.10.0.7 (release)"},
        {"fxnone", 0, ""},            // no version resource at all
        {"fxzero", 0, ""},            // fixed block 0.0.0.0: as no version
        {"fxsecond", 0, ""},          // FileVersion only under the second translation
        {"fxlang", 0, "4.7.0.1"},     // first translation 0407/04e4, not 0409/04b0
        {"fxcomma", 0, "1, 2, 0, 0"}, // comma form, exactly as stored
        {"fx1235", 1 * kTwo48 + 2 * kTwo32 + 3 * kTwo16 + 5, ""},
        // dwFileVersionMS with its top bit set is read unsigned.
        {"fxhigh", static_cast<double>((40000ULL << 48) | 1), ""},
        // Larger than a usual resource: the text lies beyond a read of the usual size.
        {"fxlarge", 6 * kTwo48 + 1 * kTwo32 + 2, "6.1.0.2 (large)"},
    };
    for (const Case& c : cases) {
        const std::string path = Fixture(c.fixture);
        ASSERT_TRUE(test::PathExists(path)) << path;
        EXPECT_EQ(GetFileVersionNumber(path.c_str()), c.number) << c.fixture;
        EXPECT_EQ(std::string(GetFileVersionString(path.c_str())), c.text) << c.fixture;
        const FileVersionInfo both = ReadFileVersion(path.c_str());
        EXPECT_EQ(both.number, c.number) << c.fixture;
        EXPECT_EQ(std::string(both.text), c.text) << c.fixture;
    }
    EXPECT_GT(GetFileVersionNumber(Fixture("fxhigh").c_str()), 0);
}

TEST(FileVersion, FilesWithoutAResourceGiveNoVersion) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "plain.dll", "MZ not really a program");
    const std::string longPath = dir.Path() + "\\" + std::string(300, 'x') + ".dll";
    const std::string paths[] = {dir / "missing.dll", dir / "plain.dll", dir.Path(), "", longPath};
    for (const std::string& path : paths) {
        EXPECT_EQ(GetFileVersionNumber(path.c_str()), 0) << path;
        EXPECT_EQ(std::string(GetFileVersionString(path.c_str())), "") << path;
    }
}

TEST(CompareVersions, OrdersFieldByField) {
    struct Case {
        const char* first;
        const char* second;
        int result;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "1.0", -1},
        {"1.0", "", 1},
        {"", "x", -1},                   // any text is newer than none
        {"x", "", 1},                    //
        {"0", "", 1},                    //
        {"1.2", "1.2.0.0", 0},           // missing fields are 0
        {"1.2.3", "1.2.3.0", 0},         //
        {"1.2.3.1", "1.2.3", 1},         //
        {"1.10", "1.9", 1},              // numbers, not text
        {"1.9", "1.10", -1},             //
        {"01.002", "1.2", 0},            //
        {"1.2.3.4", "1.2.3.5", -1},      // the fourth field counts
        {"1.2.3.5", "1.2.3.4", 1},       //
        {"2.0.0.0.9", "2.0.0.0.1", 0},   // the fifth does not
        {"1.2.3.4.5", "1.2.3.4", 0},     //
        {"3.5a", "3.5", 0},              // a field's reading ends at a non-digit
        {"3.5a", "3.6", -1},             //
        {"1 2", "1", 0},                 //
        {"a", "b", 0},                   // no digits read as 0
        {"1..3", "1.0.3", 0},            // an empty field is 0
        {"1, 2, 0, 0", "1, 0, 0, 0", 0}, // no ".": one field, read as 1
        {" 1 . 2 ", "1.2", 0},           // fields are trimmed
        {"-1", "0", -1},                 // signed fields
        {"1.-2", "1.-3", 1},             //
        {"+3", "3", 0},                  //
        {"-2147483648", "2147483647", -1},
        // Readings beyond 32 bits stop at the range's ends instead of wrapping.
        {"2147483648", "2147483647", 0},
        {"4294967297", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.first, c.second), c.result)
            << "'" << c.first << "' against '" << c.second << "'";
    }
}

} // namespace
