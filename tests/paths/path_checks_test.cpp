#include "setup/paths/path_checks.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using namespace std::string_literals; // rows with NUL bytes: "COM1\0"s

struct Row {
    std::string path;
    int expected;
};

// The row's path with every byte, NUL bytes included.
CString Path(const Row& row) {
    return CString(row.path.data(), static_cast<int>(row.path.size()));
}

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
        // A blank before the periods is part of the name: the system reads "a\ .." as
        // a itself and "a\ ..\x" as a name inside a.
        {"a\\ ..", 1},
        {"a\\ ..\\x.dll", 1},
        {"a\\  ... \\x.dll", 1},
        {" ..\\x.dll", 0}, // blanks around the whole path go
        // The system reads up to the first NUL byte.
        {"..\0"s, 0},
        {"..\0x"s, 0},
        {"sub\\..\0\\x.dll"s, 0},
        {"x.dll\0\\..\\..\\y.dll"s, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StaysInsideDirectory(Path(row)), row.expected) << test::Escaped(row.path);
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
        // The system reads up to the first NUL byte: what follows one never saves a
        // device name, and a device name after one is never opened.
        {"COM1\0"s, 1},
        {"AUX\0.dll"s, 1},
        {"sub\\nul\0\\x.dll"s, 1},
        {"x.dll\0COM1"s, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NamesDevice(Path(row)), row.expected) << test::Escaped(row.path);
    }
}

// In code page 932 the second byte of a character may be 0x5C, a backslash elsewhere.
TEST(StaysInsideDirectory, CutsComponentsByCharacter) {
    const char* path = "\x95\x5C..\\x.dll"; // one character, two periods, a file
    EXPECT_EQ(StaysInsideDirectory(path), GetACP() == 932 ? 1 : 0)
        << test::Escaped(path) << " in code page " << GetACP();
}

} // namespace
