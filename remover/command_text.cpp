/*
 * Cuts the command text into pattern, directory and backup flag, and forms backup names. The cuts
 * rest on FindChar, whose kNone result makes substr keep the whole text when no separator is
 * found.
 */
#include "remover/command_text.h"

#include "base/command_line_tail.h"

#include <cstring>

namespace skelby {

namespace {

constexpr size_t kNone = std::string::npos;

// Offsets of the first and the last whole character of chars (single-byte characters)
// in text; trail bytes of double-byte characters are stepped over.
struct Occurrences {
    size_t first = kNone;
    size_t last = kNone;
};

Occurrences FindChar(const std::string& text, const char* chars, UINT codePage) {
    Occurrences found;
    for (size_t i = 0; i < text.size(); ++i) {
        // strchr also matches the terminating NUL of chars, so NUL bytes are excluded first.
        if (text[i] != '\0' && std::strchr(chars, text[i])) {
            if (found.first == kNone) {
                found.first = i;
            }
            found.last = i;
        } else if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            ++i;
        }
    }
    return found;
}

} // namespace

std::string CommandTextOf(const char* commandLine) {
    return CommandLineTail(commandLine);
}

RemovalRequest ParseCommandText(const std::string& text, UINT codePage) {
    RemovalRequest request;
    const Occurrences bar = FindChar(text, "|", codePage);
    request.pattern = text.substr(0, bar.last);
    request.directory = request.pattern.substr(0, FindChar(request.pattern, "\\/", codePage).last);
    // Without the kNone test, bar.first + 1 would wrap to 0, and a text of just "TRUE" would
    // switch backups on.
    request.makeBackups = bar.first != kNone && text.compare(bar.first + 1, kNone, "TRUE") == 0;
    return request;
}

std::string BackupPathOf(const std::string& fullPath, UINT codePage) {
    return fullPath.substr(0, FindChar(fullPath, ".", codePage).last) + ".bak";
}

} // namespace skelby
