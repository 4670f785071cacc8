/*
 * Turns the file system and registry state within a given scope into plain text, and compares two
 * such texts line by line. MachineState gathers everything into one string that its helpers append
 * to: directory listings first, then content hashes, the registry once per view, and last
 * WININIT.INI. A caller takes one text before the run under test and one after it, with the same
 * scope, and hands both to StateChanges. Nothing here writes to the machine.
 */
#include "tests/app/machine_state.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <functional>

namespace apptest {

namespace {

// The keys a configuration run may write, below HKLM and HKCU.
const char* const kKeys[] = {
    "Software\\ODBC",
    "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
};

// Hex keeps binary data, line breaks and zero bytes included, on one line of text: the bytes 0A FF
// become "0AFF".
std::string Hex(const BYTE* bytes, DWORD length) {
    std::string text;
    char pair[3];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// recursive: with every subkey; else the key's values only.
void DumpKey(HKEY root, const std::string& path, REGSAM view, std::string& out,
             bool recursive = true) {
    ScopedRegKey key;
    const LONG opened = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, key.Receive());
    if (opened != ERROR_SUCCESS) {
        // A key that cannot be opened leaves a line too, so one that is created or deleted between
        // two dumps shows as a change.
        out += "key " + path + ": error " + std::to_string(opened) + "\n";
        return;
    }
    out += "key " + path + "\n";
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueA(key.Get(), i, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string data(size, '\0');
        // The first call replaced nameLength with the name's length without its terminating zero;
        // passed on like that, the buffer would count as too small.
        nameLength = sizeof name;
        RegEnumValueA(key.Get(), i, name, &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(&data[0]), &size);
        out += "  " + std::string(name, nameLength) + " type " + std::to_string(type) + " " +
               Hex(reinterpret_cast<const BYTE*>(data.data()), size) + "\n";
    }
    // With recursive false the loop ends before its first pass. The nested call leaves the
    // parameter at its default, so the whole subtree follows.
    for (DWORD i = 0; recursive; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        DumpKey(root, path + "\\" + std::string(name, nameLength), view, out);
    }
}

// Does not descend into subdirectories: each is one line, like a file.
void ListDirectory(const std::string& directory, std::string& out) {
    WIN32_FIND_DATAA data;
    const ScopedFindHandle find(FindFirstFileA((directory + "\\*").c_str(), &data));
    if (!find.IsValid()) {
        test::Fail("cannot list %s (error %lu)", directory.c_str(), GetLastError());
    }
    do {
        char line[MAX_PATH + 96];
        std::snprintf(line, sizeof line, "%s\\%s %lu:%lu %lx %lu:%lu\n", directory.c_str(),
                      data.cFileName, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes,
                      data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
        out += line;
    } while (FindNextFileA(find.Get(), &data));
}

} // namespace

std::string MachineState(const MachineScope& scope) {
    std::string out;
    for (const std::string& directory : scope.systemDirs) {
        ListDirectory(directory, out);
    }
    for (const std::string& file : scope.files) {
        // A hash stands for the content, to keep it on one line. std::hash promises equal results
        // only within one program run, so compare only texts made by the same process.
        out += "bytes of " + file + ": " +
               (test::PathExists(file)
                    ? std::to_string(std::hash<std::string>()(test::ReadFileBytes(file)))
                    : std::string("(none)")) +
               "\n";
    }
    for (const REGSAM view : scope.views) {
        out += "view " + std::to_string(view) + "\n";
        for (const char* key : kKeys) {
            DumpKey(HKEY_LOCAL_MACHINE, key, view, out);
            DumpKey(HKEY_CURRENT_USER, key, view, out);
        }
        // The delayed moves, among its values.
        DumpKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", view,
                out, false);
    }
    const std::string wininit = test::WindowsDir() + "\\wininit.ini";
    out += "WININIT.INI: " +
           (test::PathExists(wininit) ? test::ReadFileBytes(wininit) : std::string("(none)")) +
           "\n";
    return out;
}

std::string StateChanges(const std::string& before, const std::string& after) {
    const auto lines = [](const std::string& text) {
        // A multiset, as equal lines do occur: DumpKey doesn't name the root, so HKLM and HKCU can
        // give the same line twice. Sorting also makes the order of enumeration irrelevant.
        std::multiset<std::string> set;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            const size_t stop = end == std::string::npos ? text.size() : end;
            set.insert(text.substr(start, stop - start));
            start = stop + 1;
        }
        return set;
    };
    const std::multiset<std::string> was = lines(before);
    const std::multiset<std::string> is = lines(after);
    std::vector<std::string> lost;
    std::vector<std::string> gained;
    // Copies count: with a, b, b before and b, c after, lost is a, b and gained is c.
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(lost));
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(gained));
    std::string changes;
    for (const std::string& line : lost) {
        changes += "- " + line + "\n";
    }
    for (const std::string& line : gained) {
        changes += "+ " + line + "\n";
    }
    return changes;
}

} // namespace apptest
