// Byte strings shown readably in failure messages: printable ASCII as it is, every
// other byte as \xNN, the whole in double quotes.
#pragma once

#include <cstdio>
#include <string>

namespace test {

inline std::string Escaped(const char* bytes, size_t length) {
    std::string shown = "\"";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown + "\"";
}

inline std::string Escaped(const std::string& bytes) {
    return Escaped(bytes.data(), bytes.size());
}

inline std::string Escaped(const char* text) {
    return Escaped(std::string(text ? text : ""));
}

} // namespace test
