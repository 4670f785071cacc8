#include "setup/system/registry_import.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include <windows.h>

namespace {

// A path with blanks in quotes, so that a command line parser takes it as one word.
CString QuotedIfBlank(const CString& path) {
    if (path.Find(' ') < 0 && path.Find('\t') < 0) {
        return path;
    }
    return "\"" + path + "\"";
}

} // namespace

CString RegistryImportCommand(CString scriptPath) {
    CString script = GetShortPath(scriptPath);
    if (script.IsEmpty()) {
        script = QuotedIfBlank(scriptPath);
    }
    return QuotedIfBlank(JoinPath(GetWindowsDir(), "regedit.exe")) + " /S " + script;
}

int ImportRegFile(CString scriptPath) {
    return WinExec(RegistryImportCommand(scriptPath), SW_HIDE) >= 32 ? 1 : 0;
}
