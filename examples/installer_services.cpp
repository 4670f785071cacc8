// An installer's own finishing step, written on the setup support library: what a
// product's setup does after its files are copied. Built with the examples so that
// the README's example keeps compiling; the demo does not run it.
//     finish_setup.exe C:\Program Files\Sample
#include "framework/cstring.h"
#include "setup/install/file_text.h"
#include "setup/paths/path_text.h"
#include "setup/system/fonts.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/system/shell_folders.h"
#include "setup/system/shortcuts.h"

#include <windows.h>

#include <cstdio>

namespace {

// Reports a failed step with the reason the library left in the last error.
bool Done(const char* step, int result) {
    if (!result) {
        std::fprintf(stderr, "finish_setup: %s failed (error %lu)\n", step, GetLastError());
    }
    return result != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: finish_setup <install dir>\n");
        return 2;
    }
    const CString app = argv[1];
    // The shared library counts one more user; the uninstaller lowers the count again.
    bool ok = Done("shared count", AdjustSharedDllCount(JoinPath(app, "samplecore.dll"), 1));
    ok = Done("uninstall entry", AddUninstallEntry("Sample", "Sample",
                                                   "\"" + JoinPath(app, "uninstall.exe") + "\"")) &&
         ok;
    // The configuration file names the directory the user chose.
    ok = Done("configuration",
              ReplaceTextInFile(JoinPath(app, "sample.ini"), "%INSTALLDIR%", app, kMatchCase)) &&
         ok;
    ok = Done("font", InstallFont(JoinPath(app, "sample.ttf"), "Sample Sans")) && ok;
    ok = Done("shortcut",
              CreateShortcut(GetProgramsFolder(), "Sample", JoinPath(app, "sample.exe"), app)) &&
         ok;
    return ok ? 0 : 1;
}
