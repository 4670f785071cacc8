// Writes what the directory functions say about this program, one per line, into the
// file named by the first argument: GetModulePath, GetModuleDir, JoinPath of the module
// directory and "x.txt", and FileExists of the program joined to its directory.
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    ScopedStdioFile out(std::fopen(argv[1], "wb"));
    if (!out.IsValid()) {
        return 3;
    }
    const CString dir = GetModuleDir();
    std::fprintf(out.Get(), "%s\n%s\n%s\n%d\n", static_cast<const char*>(GetModulePath()),
                 static_cast<const char*>(dir), static_cast<const char*>(JoinPath(dir, "x.txt")),
                 FileExists(JoinPath(dir, GetFileNamePart(GetModulePath()))));
    return out.Close() ? 0 : 4;
}
