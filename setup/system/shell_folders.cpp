/*
 * Looks up the shell's folders in the registry and builds on them to list program groups and open
 * folders. The four folder getters differ only in the pair of value names they hand to one lookup,
 * which picks the per-user or the shared name by platform. The fonts folder has its own lookup
 * with a fall-back. Nothing is cached, so each call reads the registry again.
 */
#include "setup/system/shell_folders.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/registry.h"
#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"

#include <windows.h>
#include <shellapi.h>

namespace {

CString ShellFolderValuePath(const char* valueName) {
    // The value name becomes the last component of the path, because ReadRegString takes key and
    // value as one text: "Desktop" gives "...\Shell Folders\Desktop".
    return CString("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\") +
           valueName;
}

CString ShellFolder(const char* userValue, const char* commonValue) {
    const int platform = GetPlatformId();
    if (platform == 1) {
        return ReadRegString(HKEY_CURRENT_USER, ShellFolderValuePath(userValue));
    }
    if (platform == 2 && IsWindows4OrLater()) {
        const CString common = ReadRegString(HKEY_CURRENT_USER, ShellFolderValuePath(commonValue));
        if (!common.IsEmpty()) {
            return common;
        }
        // Reached only when the current user's hive gave an empty text, so a per-user setting wins
        // over the machine's.
        return ReadRegString(HKEY_LOCAL_MACHINE, ShellFolderValuePath(commonValue));
    }
    return CString();
}

int OpenInShell(const CString& folder, int showCommand) {
    const HINSTANCE opened = ShellExecuteA(nullptr, "open", folder, nullptr, folder, showCommand);
    // ShellExecuteA's result is an error code of at most 32, or a value above it.
    return reinterpret_cast<INT_PTR>(opened) > 32 ? 1 : 0;
}

} // namespace

CString GetDesktopFolder() {
    return ShellFolder("Desktop", "Common Desktop");
}

CString GetProgramsFolder() {
    return ShellFolder("Programs", "Common Programs");
}

CString GetStartMenuFolder() {
    return ShellFolder("Start Menu", "Common Start Menu");
}

CString GetStartupFolder() {
    return ShellFolder("Startup", "Common Startup");
}

CString GetFontsFolder() {
    CString folder;
    // On Windows NT 3.x folder stays empty here, which leads to the fall-back below.
    if (IsWindows4OrLater()) {
        folder = ReadRegString(HKEY_CURRENT_USER, ShellFolderValuePath("Fonts"));
    }
    // An empty text may pass the probe (it tests the current directory), so the
    // fall-back is taken for it as well.
    if (!IsDirectoryWritable(folder) || folder.IsEmpty()) {
        folder = JoinPath(GetWindowsDir(), "\\fonts");
    }
    return folder;
}

void ListProgramGroups(CStringArray& groups) {
    groups.RemoveAll();
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA(JoinPath(GetProgramsFolder(), "*.*"), &entry));
    if (!search.IsValid()) {
        return;
    }
    // FindFirstFileA has already filled entry with the first match, so the body runs before the
    // next one is fetched.
    do {
        const CString name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..") {
            groups.Add(name);
        }
    } while (FindNextFileA(search.Get(), &entry));
}

int ShellOpenFolder(CString folder, int showMinimised) {
    CreateDirectoryPath(folder);
    const int opened = OpenInShell(folder, showMinimised ? SW_SHOW : SW_HIDE);
    // The second opening's result is dropped; the caller learns only of the first.
    if (showMinimised) {
        OpenInShell(folder, SW_MINIMIZE);
    }
    return opened;
}
