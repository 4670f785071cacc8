// What the tests of the further file operations share: string arrays from and to lists,
// long lines of an exact length, and a directory that takes no new file.
#pragma once

#include "framework/cstring_array.h"
#include "tests/harness/test_support.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace fileops_test {

inline CStringArray Array(std::initializer_list<const char*> items) {
    CStringArray array;
    for (const char* item : items) {
        array.Add(item);
    }
    return array;
}

inline std::vector<std::string> Items(const CStringArray& array) {
    std::vector<std::string> items;
    for (int i = 0; i < array.GetSize(); ++i) {
        items.push_back(array[i].Str());
    }
    return items;
}

// A key line of exactly length characters ("k=" and digits that count on), so that a
// piece cut from it shows where it was cut.
inline std::string LongLine(size_t length, char fill) {
    std::string line = "k=";
    while (line.size() < length) {
        line += static_cast<char>(fill + line.size() % 10);
    }
    return line;
}

// The directory that tests/install/readonly_dir made for this run: nothing can be
// created in it.
inline std::string ReadOnlyDir() {
    return test::WinPath(FILEOPS_READONLY_DIR);
}

} // namespace fileops_test
