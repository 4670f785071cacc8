// The whole-run benchmarks' shared fixture (run_fixture.h).
#include "bench/app/run_fixture.h"

#include "base/scoped_handle.h"

#include <windows.h>

#include <cstdio>

namespace benchrun {

std::string SystemDir() {
    char directory[MAX_PATH + 1] = {};
    GetSystemDirectoryA(directory, sizeof directory);
    return directory;
}

std::string Numbered(const char* format, int i) {
    char name[128];
    // A result longer than 127 characters is cut there and still terminated; format must hold
    // exactly one conversion that takes an int.
    std::snprintf(name, sizeof name, format, i);
    return name;
}

void RemoveDrivers(const char* format, int count) {
    const std::string root = "Software\\ODBC\\ODBCINST.INI";
    ScopedRegKey list;
    // KEY_SET_VALUE is the right that deleting values needs. If the list cannot be opened, the
    // loop still deletes each driver's own key.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, (root + "\\ODBC Drivers").c_str(), 0, KEY_SET_VALUE,
                  list.Receive());
    for (int i = 0; i < count; ++i) {
        const std::string name = Numbered(format, i);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (root + "\\" + name).c_str());
        if (list.IsValid()) {
            RegDeleteValueA(list.Get(), name.c_str());
        }
    }
}

} // namespace benchrun
