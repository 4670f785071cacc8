// The keyword form of an ODBCSrce.dat line: the later bars separate keyword strings,
// a line with one bar passes the bytes it always passed.
#include "app/driver_keywords.h"

#include "app/driver_preflight.h"
#include "tests/app/zero_lists.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using apptest::Bytes;
using apptest::Text;
using test::Escaped;

namespace {

TEST(DriverKeywords, TheLaterBarsSeparateKeywordStrings) {
    const struct Row {
        const char* description;
        const char* attributeText;
        std::string keywords; // what SQLInstallDriver is given
    } rows[] = {
        // One bar: description, the text whole (blanks and all), an empty string.
        {"Acc", "Driver=a.dll", Bytes("Acc\0Driver=a.dll\0\0")},
        {"Acc", "", Bytes("Acc\0\0\0")},
        {" Acc ", "  Driver = a.dll ", Bytes(" Acc \0  Driver = a.dll \0\0")},
        {"Acc", "   ", Bytes("Acc\0   \0\0")},
        {"Acc", "Driver=a.dll;Setup=as.dll", Bytes("Acc\0Driver=a.dll;Setup=as.dll\0\0")},
        {"", "Driver=a.dll", Bytes("\0Driver=a.dll\0\0")},
        // Several bars: one string between each two, an empty one left out.
        {"Acc", "Driver=a.dll|Setup=as.dll|APILevel=1",
         Bytes("Acc\0Driver=a.dll\0Setup=as.dll\0APILevel=1\0\0")},
        {"Acc", "Driver=a.dll||Setup=as.dll", Bytes("Acc\0Driver=a.dll\0Setup=as.dll\0\0")},
        {"Acc", "|Driver=a.dll|", Bytes("Acc\0Driver=a.dll\0\0")},
        {"Acc", "Driver=a.dll| |Setup=as.dll ", Bytes("Acc\0Driver=a.dll\0 \0Setup=as.dll \0\0")},
        // Only bars: the one empty string that a line with one bar and no text passes.
        {"Acc", "|", Bytes("Acc\0\0\0")},
        {"Acc", "|||", Bytes("Acc\0\0\0")},
    };
    for (const Row& row : rows) {
        const std::string line = std::string(row.description) + "|" + row.attributeText;
        EXPECT_EQ(Escaped(Text(DriverKeywordList(row.description, row.attributeText))),
                  Escaped(row.keywords))
            << line;
        // The attribute list is the same strings without the description.
        const std::string attributes = row.keywords.substr(std::string(row.description).size() + 1);
        EXPECT_EQ(Escaped(DriverAttributeList(row.attributeText).Str()), Escaped(attributes))
            << line;
    }
}

TEST(DriverKeywords, PreflightReadsEveryKeywordString) {
    // A Setup library in the third string is found as well as the Driver in the first;
    // as one string "a.dll|Setup=..." would have been the Driver's (impossible) name.
    const std::vector<CString> files =
        DriverFiles(DriverAttributeList("Driver=a.dll|APILevel=1|Setup=C:\\x\\as.dll"), "C:\\S");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "C:\\S\\a.dll");
    EXPECT_EQ(files[1], "C:\\x\\as.dll");
}

TEST(DriverKeywords, ZeroSeparatedListEndsWithAnEmptyString) {
    EXPECT_EQ(Escaped(Text(ZeroSeparatedList({"a", "bc"}))), Escaped(Bytes("a\0bc\0\0")));
    EXPECT_EQ(Escaped(Text(ZeroSeparatedList({}))), Escaped(Bytes("\0")));
}

} // namespace
