// What a check that writes nothing must leave as it was: the files of system directories
// (each name, size, attributes and last write time; the bytes of chosen files), the ODBC
// keys, the shared-file counts and the stores of the next start (WININIT.INI and the
// delayed moves), as text whose difference a failure shows line by line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace apptest {

struct MachineScope {
    std::vector<std::string> systemDirs; // each listed, file by file
    std::vector<std::string> files;      // read whole
    // Registry views to dump (0: this program's own; KEY_WOW64_64KEY, KEY_WOW64_32KEY).
    std::vector<REGSAM> views = {0};
};

// One line per file, registry key, value and store; Fail()s when a directory cannot be
// listed.
std::string MachineState(const MachineScope& scope);

// The lines of after that before lacks ("+ line") and those it lost ("- line"): empty
// when the two are the same.
std::string StateChanges(const std::string& before, const std::string& after);

} // namespace apptest
