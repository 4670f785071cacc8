// The names of files under the file system redirection of 64-bit Windows, as this 32-bit
// test program meets it: in the 64-bit prefix its system directory is SysWOW64 and the
// native one Sysnative; in the 32-bit prefix nothing is redirected and every path is itself.
#include "setup/paths/redirection.h"

#include "tests/harness/test_support.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// While in scope, this program's import of function from module calls replacement: the
// library is linked into the program, so its calls go through the same import. Fails the
// test when the import is not there.
class ImportReplaced {
  public:
    ImportReplaced(const char* module, const char* function, void* replacement) {
        BYTE* const image = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + directory.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (lstrcmpiA(reinterpret_cast<const char*>(image + entry->Name), module) != 0) {
                continue;
            }
            auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(image + entry->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(image + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    m_slot = &slots->u1.Function;
                    m_original = *m_slot;
                    Write(reinterpret_cast<decltype(m_original)>(replacement));
                    return;
                }
            }
        }
        test::Fail("%s has no import of %s", module, function);
    }
    ~ImportReplaced() {
        if (m_slot) {
            Write(m_original);
        }
    }
    ImportReplaced(const ImportReplaced&) = delete;
    ImportReplaced& operator=(const ImportReplaced&) = delete;

  private:
    using Slot = decltype(IMAGE_THUNK_DATA::u1.Function);
    void Write(Slot value) {
        DWORD protection = 0;
        if (!VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &protection)) {
            test::Fail("the import cannot be written: error %lu", GetLastError());
        }
        *m_slot = value;
        VirtualProtect(m_slot, sizeof *m_slot, protection, &protection);
    }
    Slot* m_slot = nullptr;
    Slot m_original = 0;
};

// What the replaced GetSystemWow64DirectoryA answers: fails when empty, else this text,
// sized as the system sizes it.
std::string g_wow64Directory;

UINT WINAPI SteeredWow64Directory(LPSTR buffer, UINT size) {
    if (g_wow64Directory.empty()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (size <= g_wow64Directory.size()) {
        return static_cast<UINT>(g_wow64Directory.size() + 1);
    }
    std::memcpy(buffer, g_wow64Directory.c_str(), g_wow64Directory.size() + 1);
    return static_cast<UINT>(g_wow64Directory.size());
}

TEST(Redirection, PathsInsideTheRedirectedDirectoriesAreRenamedBothWays) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(IsRedirected32BitProgram(), wow64 ? 1 : 0);
    const std::string w = test::WindowsDir();
    const std::string system32 = w + "\\system32";
    const std::string wow = w + "\\syswow64"; // as GetSystemWow64DirectoryA spells it here
    const std::string native = w + "\\Sysnative";
    const struct {
        std::string path;         // as this program names it
        std::string unredirected; // as native code names it; empty: the path itself
    } rows[] = {
        {system32 + "\\tamtext.dll", wow + "\\tamtext.dll"},
        {w + "\\SYSTEM32\\Sub\\x.dll", wow + "\\Sub\\x.dll"},
        {system32, wow},
        {native + "\\tamtext.dll", system32 + "\\tamtext.dll"},
        // The folders that both bitnesses share, and paths outside system32.
        {system32 + "\\spool\\x.txt", ""},
        {system32 + "\\drivers\\etc\\hosts", ""},
        {system32 + "\\catroot2", ""},
        {system32 + "\\drivers\\x.sys", wow + "\\drivers\\x.sys"},
        {system32 + "x\\a.dll", ""},
        {w + "\\win.ini", ""},
        {"C:\\other\\system32\\a.dll", ""},
    };
    for (const auto& row : rows) {
        const std::string unredirected =
            wow64 && !row.unredirected.empty() ? row.unredirected : row.path;
        EXPECT_EQ(std::string(UnredirectedPath(row.path.c_str())), unredirected) << row.path;
        EXPECT_EQ(lstrcmpiA(RedirectedPath(unredirected.c_str()), row.path.c_str()), 0)
            << unredirected << " back to " << row.path;
    }
}

// Through Sysnative a 32-bit program reaches the native system32's own folders, the shared
// ones too: native code names them inside system32, which this program reaches them as.
TEST(Redirection, SysnativesSharedFoldersAreTheNativeSystem32s) {
    const std::string w = test::WindowsDir();
    const std::string system32 = w + "\\system32";
    const std::string native = w + "\\Sysnative";
    const bool redirected = IsRedirected32BitProgram() != 0;
    for (const char* below : {"\\spool\\p", "\\catroot\\x.cat", "\\catroot2",
                              "\\drivers\\etc\\hosts", "\\LogFiles\\x.log", "\\spool"}) {
        const std::string path = native + below;
        const std::string unredirected = redirected ? system32 + below : path;
        EXPECT_EQ(std::string(UnredirectedPath(path.c_str())), unredirected) << path;
        // Not redirected itself: this program reaches it under the same name.
        EXPECT_EQ(std::string(RedirectedPath(unredirected.c_str())), unredirected) << path;
    }
}

// When the system cannot name SysWOW64 the path stays as it was; a name longer than
// MAX_PATH is read whole.
TEST(Redirection, TheNativeSystemDirectoryUnknownOrLongerThanMaxPath) {
    const std::string system32 = test::WindowsDir() + "\\system32";
    const std::string path = system32 + "\\a.dll";
    const ImportReplaced replaced("kernel32.dll", "GetSystemWow64DirectoryA",
                                  reinterpret_cast<void*>(SteeredWow64Directory));
    g_wow64Directory.clear();
    EXPECT_EQ(std::string(UnredirectedPath(path.c_str())), path);
    EXPECT_EQ(std::string(UnredirectedPath(system32.c_str())), system32);
    EXPECT_EQ(std::string(RedirectedPath(path.c_str())),
              IsRedirected32BitProgram() ? test::WindowsDir() + "\\Sysnative\\a.dll" : path);

    g_wow64Directory = "C:\\" + std::string(300, 'w');
    EXPECT_EQ(std::string(UnredirectedPath(path.c_str())),
              IsRedirected32BitProgram() ? g_wow64Directory + "\\a.dll" : path);
    g_wow64Directory.clear();
}

TEST(Redirection, ARelativePathIsTakenFromTheCurrentDirectory) {
    char system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(system, sizeof system), 0u);
    const test::CurrentDirectory inSystem(system);
    const std::string expected = IsRedirected32BitProgram()
                                     ? test::WindowsDir() + "\\syswow64\\a.dll"
                                     : std::string("a.dll");
    EXPECT_EQ(std::string(UnredirectedPath("a.dll")), expected);
}

} // namespace
