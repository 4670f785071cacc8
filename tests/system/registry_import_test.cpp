// ImportRegFile runs the system's registry editor on a script: by its full path, with
// a script path that reaches it as one argument.
#include "setup/system/registry_import.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "tests/harness/test_support.h"
#include "tests/system/process_child_support.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test::CurrentDirectory;

// The string value's text once the editor has run, or empty after timeoutMs.
std::string WaitForStringValue(const test::ScratchKey& key, const char* name, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    std::string bytes;
    while (!test::ReadRawValue(key.Root(), key.Path(), name, nullptr, &bytes)) {
        if (GetTickCount() - start > timeoutMs) {
            return std::string();
        }
        Sleep(50);
    }
    return bytes.substr(0, bytes.find('\0'));
}

void WriteScript(const std::string& path, const std::string& keyPath) {
    test::WriteFileBytes(path, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + keyPath +
                                   "]\r\n\"Imported\"=\"from the script\"\r\n");
}

TEST(ImportRegFile, ImportsAScriptWhosePathHoldsBlanksAndNeverRunsAPlantedEditor) {
    test::TempDir dir;
    const std::string scripts = dir / "reg scripts";
    ASSERT_TRUE(CreateDirectoryA(scripts.c_str(), nullptr));
    const std::string script = scripts + "\\import me.reg";
    const test::ScratchKey key;
    WriteScript(script, key.Path());

    // A regedit.exe in the current directory that only reports that it ran.
    test::TempDir planted;
    ASSERT_TRUE(
        CopyFileA(test::ProcessChildPath().c_str(), (planted / "regedit.exe").c_str(), FALSE));
    const std::string plantedRan = planted / "planted-ran.txt";
    test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", plantedRan);
    CurrentDirectory inPlanted(planted.Path());

    ASSERT_EQ(ImportRegFile(script.c_str()), 1);
    EXPECT_EQ(WaitForStringValue(key, "Imported", 30000), "from the script");
    EXPECT_FALSE(test::PathExists(plantedRan)) << "the planted regedit.exe ran";

    // The fixture is sound: started by its bare name, the planted one is the one run.
    ASSERT_GE(WinExec("regedit.exe /S nothing.reg", SW_HIDE), 32u);
    EXPECT_TRUE(test::WaitForPath(plantedRan, 30000)) << "a bare name does not reach the plant";
}

TEST(RegistryImportCommand, ScriptPathReachesTheEditorAsOneWord) {
    const CString editor = JoinPath(GetWindowsDir(), "regedit.exe");
    test::TempDir dir;
    const std::string existing = dir / "with blank.reg";
    test::WriteFileBytes(existing, "REGEDIT4\r\n");
    const CString shortForm = GetShortPath(existing.c_str());
    ASSERT_FALSE(shortForm.IsEmpty());
    ASSERT_LT(shortForm.Find(' '), 0) << shortForm;
    struct Case {
        std::string script;
        std::string command;
    };
    const Case cases[] = {
        {existing, (editor + " /S " + shortForm).Str()}, // the short form has no blank
        // No short form (the file is missing): the path as given, quoted if need be.
        {dir / "no such dir\\x y.reg",
         editor.Str() + " /S \"" + (dir / "no such dir\\x y.reg") + "\""},
        {dir / "missing.reg", editor.Str() + " /S " + (dir / "missing.reg")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegistryImportCommand(c.script.c_str()).Str(), c.command) << c.script;
    }
}

} // namespace
