#include "setup/paths/path_checks.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct Row {
    const char* path;
    int expected;
};

TEST(StaysInsideDirectory, RejectsEveryWayOut) {
    const Row rows[] = {
        {"x.dll", 1},
        {"sub\\x.dll", 1},
        {"sub/deeper\\x.dll", 1},
        {".\\x.dll", 1},
        {"a..b\\x..dll", 1},
        {"..x\\y", 1},
        {"  sub\\x.dll  ", 1},
        {"", 1},
        {"..\\win.ini", 0},
        {"..\\..\\advx1.dll", 0},
        {"sub\\..\\..\\x.dll", 0},
        {"sub/../../x.dll", 0},
        {"sub\\..", 0},
        {"..", 0},
        {"...\\x.dll", 0},
        {"sub\\. .\\x.dll", 0},
        {".. \\x.dll", 0},
        {"C:\\abs\\x.dll", 0},
        {"C:x.dll", 0},
        {"x.dll:stream", 0},
        {"\\x.dll", 0},
        {"/x.dll", 0},
        {"\\\\srv\\share\\x.dll", 0},
        {"  \\x.dll", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StaysInsideDirectory(row.path), row.expected) << test::Escaped(row.path);
    }
}

TEST(NamesDevice, FindsADeviceNameInAnyComponent) {
    const Row rows[] = {
        {"COM1", 1},
        {"com9.dll", 1},
        {"LPT1:", 1},
        {"C:\\dir\\aux.txt", 1},
        {"sub\\Nul .dll", 1},
        {"C:\\CON\\x.dll", 1},
        {"d/prn", 1},
        {"CONIN$", 1},
        {"conout$.x", 1},
        {"x.dll", 0},
        {"COM10", 0},
        {"COM0", 0},
        {"LPT", 0},
        {"com.dll", 0},
        {"xnul", 0},
        {"C:\\console\\auxiliary.dll", 0},
        {"", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NamesDevice(row.path), row.expected) << test::Escaped(row.path);
    }
}

// In code page 932 the second byte of a character may be 0x5C, a backslash elsewhere.
TEST(StaysInsideDirectory, CutsComponentsByCharacter) {
    const char* path = "\x95\x5C..\\x.dll"; // one character, two periods, a file
    EXPECT_EQ(StaysInsideDirectory(path), GetACP() == 932 ? 1 : 0)
        << test::Escaped(path) << " in code page " << GetACP();
}

} // namespace
