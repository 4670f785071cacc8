// CreateShortcut: the .LNK files it writes, loaded back through the shell-link object.
#include "setup/system/shortcuts.h"

#include "base/scoped_handle.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace {

// One shortcut as read back from disk. When the file can't be loaded the strings stay empty, so
// loaded must be looked at before an empty field means anything. The icon index starts at -1,
// which no test expects, so a 0 shows that the shell-link object filled it in.
struct Shortcut {
    bool loaded = false;
    std::string target, arguments, description, workingFolder, icon;
    int iconIndex = -1;
};

// What a shortcut file holds, as the shell-link object reads it back.
Shortcut LoadShortcut(const std::string& path) {
    Shortcut shortcut;
    // S_OK and S_FALSE both count as success, and both need a matching CoUninitialize. On a thread
    // already in the multithreaded apartment the call fails and there is nothing to balance, so
    // the result is kept for the end.
    const bool initialised = SUCCEEDED(CoInitialize(nullptr));
    {
        // Both interface pointers live in an inner block so that they are gone before
        // CoUninitialize runs; an interface must not be released after COM has shut down on the
        // thread.
        ScopedComPtr<IShellLinkA> link;
        ScopedComPtr<IPersistFile> file;
        // Load wants a wide path. A character takes no more UTF-16 units than it had bytes, so the
        // byte count plus one is enough, including the terminator that the length of -1 makes the
        // call convert.
        std::vector<wchar_t> widePath(path.size() + 1);
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(),
                            static_cast<int>(widePath.size()));
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkA,
                                       reinterpret_cast<void**>(link.Receive()))) &&
            SUCCEEDED(link.Get()->QueryInterface(IID_IPersistFile,
                                                 reinterpret_cast<void**>(file.Receive()))) &&
            SUCCEEDED(file.Get()->Load(widePath.data(), STGM_READ))) {
            shortcut.loaded = true;
            std::vector<char> text(1024);
            const int size = static_cast<int>(text.size());
            // The getter is the argument, so it has already run when the body reads the buffer. A
            // failed getter gives "<failed>", which no row expects and which can't pass for an
            // empty field.
            auto take = [&text](HRESULT result) {
                return SUCCEEDED(result) ? std::string(text.data()) : std::string("<failed>");
            };
            // The getters share one buffer. Emptying it before each call keeps a getter that
            // succeeds without writing from handing on the previous field, for example the target
            // as the arguments.
            text[0] = '\0';
            shortcut.target = take(link.Get()->GetPath(text.data(), size, nullptr, SLGP_RAWPATH));
            text[0] = '\0';
            shortcut.arguments = take(link.Get()->GetArguments(text.data(), size));
            text[0] = '\0';
            shortcut.description = take(link.Get()->GetDescription(text.data(), size));
            text[0] = '\0';
            shortcut.workingFolder = take(link.Get()->GetWorkingDirectory(text.data(), size));
            text[0] = '\0';
            shortcut.icon =
                take(link.Get()->GetIconLocation(text.data(), size, &shortcut.iconIndex));
        }
    }
    if (initialised) {
        CoUninitialize();
    }
    return shortcut;
}

// Checks how the command line is divided at the byte 0x95: what stands before the first one is the
// target, the rest is the arguments. The shortcut's name comes back as its description, and the
// icon is the target itself when that is a program.
TEST(CreateShortcut, WritesTheTargetArgumentsDescriptionFolderAndIcon) {
    test::TempDir dir;
    const std::string app = dir / "App";
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    const std::string tool = app + "\\TOOL.EXE";
    const std::string readme = app + "\\readme.txt";
    test::WriteFileBytes(tool, "MZ");
    test::WriteFileBytes(readme, "x");
    struct Case {
        const char* name;
        std::string commandLine;
        std::string workingFolder;
        std::string target, arguments, icon;
    };
    // In "Two separators" the text after TOOL.EXE is 95 "-x" 95 "-y"; the cut is at the first 95,
    // so the arguments keep the second one. "Lower case" names the same file as TOOL.EXE, but the
    // target must come back spelled as it was passed.
    const Case cases[] = {
        {"Tool", tool + "\x95-x", app, tool, "-x", tool},
        {"No arguments", tool, app, tool, "", tool},
        {"Two separators", tool + "\x95-x\x95-y", app, tool, "-x\x95-y", tool},
        {"Lower case", app + "\\tool.exe\x95/q", app, app + "\\tool.exe", "/q", app + "\\tool.exe"},
        {"Not a program", readme + "\x95/p", app, readme, "/p", ""},
        {"No working folder", tool + "\x95-x", "", tool, "-x", tool},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.name) + ": " + test::Escaped(c.commandLine);
        EXPECT_EQ(CreateShortcut(dir.Path().c_str(), c.name, c.commandLine.c_str(),
                                 c.workingFolder.c_str()),
                  1)
            << trace;
        const Shortcut shortcut = LoadShortcut(dir / (std::string(c.name) + ".LNK"));
        // Stops the test here, since the comparisons below would otherwise report a row of empty
        // fields instead of the real cause.
        ASSERT_TRUE(shortcut.loaded) << trace;
        EXPECT_EQ(shortcut.target, c.target) << trace;
        EXPECT_EQ(shortcut.arguments, c.arguments) << trace;
        EXPECT_EQ(shortcut.description, c.name) << trace;
        EXPECT_EQ(shortcut.workingFolder, c.workingFolder) << trace;
        EXPECT_EQ(shortcut.icon, c.icon) << trace;
        // Without an icon path the index has no meaning, so the readme.txt row leaves it
        // unchecked.
        if (!c.icon.empty()) {
            EXPECT_EQ(shortcut.iconIndex, 0) << trace;
        }
    }
}

// The two calls differ in their arguments alone, so the loaded arguments tell which call the file
// holds. A failed load would give an empty string and fail as well.
TEST(CreateShortcut, ReplacesAShortcutOfTheSameName) {
    test::TempDir dir;
    const std::string tool = dir / "tool.exe";
    test::WriteFileBytes(tool, "MZ");
    ASSERT_EQ(CreateShortcut(dir.Path().c_str(), "Tool", (tool + "\x95-first").c_str(), ""), 1);
    ASSERT_EQ(CreateShortcut(dir.Path().c_str(), "Tool", (tool + "\x95-second").c_str(), ""), 1);
    EXPECT_EQ(LoadShortcut(dir / "Tool.LNK").arguments, "-second");
}

TEST(CreateShortcut, APathThatDoesNotFitIsNotWritten) {
    test::TempDir dir;
    // Folders deep enough that a shortcut name brings the path to any length wanted.
    std::string folder = dir.Path();
    // Each round adds 31 characters, so from a scratch path shorter than 200 the folder ends up
    // between 200 and 230 long. That leaves at least 24 characters for the name in the shortest
    // case, 259 - 230 - 5.
    while (folder.size() < 200) {
        folder += "\\" + std::string(30, 'd');
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    }
    const std::string tool = dir / "tool.exe";
    test::WriteFileBytes(tool, "MZ");
    struct Case {
        size_t pathLength; // folder, backslash, name, ".LNK"
        int result;
    };
    // MAX_PATH is 260 and counts the terminating zero, so 259 characters are the longest path that
    // fits and 260 the first that doesn't.
    for (const Case c : {Case{259, 1}, Case{260, 0}, Case{300, 0}}) {
        const std::string name(c.pathLength - folder.size() - 1 - 4, 'n');
        const std::string path = folder + "\\" + name + ".LNK";
        ASSERT_EQ(path.size(), c.pathLength);
        // A marker value, so that the error read afterwards is known to come from CreateShortcut
        // and not from an earlier call.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(CreateShortcut(folder.c_str(), name.c_str(), tool.c_str(), ""), c.result)
            << "path of " << c.pathLength << " characters";
        // Fetched before PathExists, which may change the thread's last error.
        const DWORD error = GetLastError();
        EXPECT_EQ(test::PathExists(path), c.result == 1) << "path of " << c.pathLength;
        if (c.result == 0) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.pathLength;
        }
    }
}

TEST(CreateShortcut, AMissingFolderIsNotCreated) {
    test::TempDir dir;
    const std::string tool = dir / "tool.exe";
    test::WriteFileBytes(tool, "MZ");
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(CreateShortcut((dir / "missing").c_str(), "Tool", tool.c_str(), ""), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(test::PathExists(dir / "missing"));
}

// A refused name must fail with ERROR_INVALID_NAME and leave nothing at the place it points to.
// The second half guards against refusing too much.
TEST(CreateShortcut, ANameThatLeavesTheFolderIsRefused) {
    test::TempDir dir;
    // Two folders deep, so that what climbs out lands in the scratch directory.
    const std::string start = dir / "a\\b";
    // CreateDirectoryA makes one level at a time, so the parent has to come first.
    ASSERT_TRUE(CreateDirectoryA((dir / "a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(start.c_str(), nullptr));
    const std::string tool = dir / "tool.exe";
    test::WriteFileBytes(tool, "MZ");
    struct Case {
        std::string name;
        const char* lands; // where the file would go, below the scratch directory; null
                           // for a device, which the system reports as there
    };
    const Case cases[] = {
        {"..\\..\\Tool", "Tool.LNK"},
        {"..\\Tool", "a\\Tool.LNK"},
        {"sub/../../Tool", "a\\Tool.LNK"},
        {"C:Tool", "a\\b\\C"}, // a stream of the file C
        {"NUL", nullptr},
        {"con", nullptr},
        {"sub\\Aux", "a\\b\\sub"},
        {std::string("Tool") + '\0' + "\\..\\..\\x", "a\\b\\Tool"}, // cut at the zero
    };
    for (const Case& c : cases) {
        const std::string row = test::Escaped(c.name);
        SetLastError(0xDEADBEEF);
        // The name is passed with its length because one row holds a zero byte; as a plain C
        // string it would arrive as "Tool", a valid name.
        EXPECT_EQ(CreateShortcut(start.c_str(),
                                 CString(c.name.data(), static_cast<int>(c.name.size())),
                                 tool.c_str(), ""),
                  0)
            << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        if (c.lands) {
            EXPECT_FALSE(test::PathExists(dir / c.lands)) << row;
        }
    }

    // Names that stay in the folder still make their file there.
    ASSERT_TRUE(CreateDirectoryA((start + "\\Group").c_str(), nullptr));
    // Near misses of the refused names: two dots inside a name, a number beyond COM9, a word that
    // merely begins with "con", and a subfolder that exists. "Tool v1.2" must become "Tool
    // v1.2.LNK", with the extension added and not put in place of ".2".
    for (const char* name : {"Tool v1.2", "a..b", ".profile", "COM10", "Console", "Group\\Tool"}) {
        EXPECT_EQ(CreateShortcut(start.c_str(), name, tool.c_str(), ""), 1) << name;
        EXPECT_TRUE(test::PathExists(start + "\\" + name + ".LNK")) << name;
    }
}

TEST(CreateShortcut, LeavesTheCallersComAsItWas) {
    // A thread already in the multithreaded apartment: CreateShortcut's own
    // initialisation is refused, and it must not end the caller's.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    test::TempDir dir;
    const std::string tool = dir / "tool.exe";
    test::WriteFileBytes(tool, "MZ");
    EXPECT_EQ(CreateShortcut(dir.Path().c_str(), "Tool", tool.c_str(), ""), 1);
    // Still initialised in the same mode: asking again only counts up (S_FALSE).
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // One call for each successful CoInitializeEx in this test, the S_FALSE one included.
    CoUninitialize();
    CoUninitialize();
}

} // namespace
