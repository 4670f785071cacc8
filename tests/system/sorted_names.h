// A list the library fills in no promised order, made comparable with an expected one.
#pragma once

#include "framework/cstring_array.h"

#include <algorithm>
#include <string>
#include <vector>

namespace test {

// The names in byte order: EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a", "b"})).
inline std::vector<std::string> Sorted(const CStringArray& names) {
    std::vector<std::string> sorted;
    for (int i = 0; i < names.GetSize(); ++i) {
        sorted.push_back(names[i].Str());
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace test
