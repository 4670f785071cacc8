// Zero-separated lists (keyword lists, data-source attributes) as strings, for
// comparisons that show every byte (test::Escaped).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace apptest {

// Every byte of a literal, its zero bytes included, but the literal's own last one:
// Bytes("a\0\0") has 3 bytes.
template <size_t N> std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

inline std::string Text(const std::vector<char>& bytes) {
    return std::string(bytes.data(), bytes.size());
}

} // namespace apptest
