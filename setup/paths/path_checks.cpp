#include "setup/paths/path_checks.h"

#include "setup/text/str_helpers.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The components of path between separators, empty ones included; a double-byte
// character never ends one.
std::vector<std::string> Components(const CString& path) {
    std::vector<std::string> components(1);
    const std::string& text = path.Str();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsSeparator(c)) {
            components.emplace_back();
        } else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < text.size()) {
            components.back() += c;
            components.back() += text[++i];
        } else {
            components.back() += c;
        }
    }
    return components;
}

// "..", "...", ". .", ".. ": the system drops trailing periods and blanks of a component,
// and reads what is left of such a run as a step up. A blank before the first period is
// part of the name: the system makes " .." the directory itself, and " ..\x" a name
// inside it.
bool ClimbsOut(const std::string& component) {
    if (component.empty() || component[0] != '.') {
        return false;
    }
    size_t periods = 0;
    for (char c : component) {
        if (c == '.') {
            ++periods;
        } else if (c != ' ') {
            return false;
        }
    }
    return periods >= 2;
}

bool IsDeviceName(std::string name) {
    const size_t end = name.find_first_of(".:");
    if (end != std::string::npos) {
        name.erase(end);
    }
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$") {
        return true;
    }
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

// The path as the system reads it: a name ends at its first NUL byte, so "COM1" and a
// NUL byte open COM1 whatever follows. The byte is searched as a byte, not as a
// character: after a lead byte it still ends the text that the system sees.
CString UpToFirstNul(const CString& path) {
    const size_t nul = path.Str().find('\0');
    return nul == std::string::npos ? path : CString(path.Str().data(), static_cast<int>(nul));
}

} // namespace

int StaysInsideDirectory(CString relativePath) {
    const CString path = StrTrim(UpToFirstNul(relativePath));
    if (!path.IsEmpty() && IsSeparator(path[0])) {
        return 0;
    }
    for (const std::string& component : Components(path)) {
        if (component.find(':') != std::string::npos || ClimbsOut(component)) {
            return 0;
        }
    }
    return 1;
}

int NamesDevice(CString path) {
    for (const std::string& component : Components(StrTrim(UpToFirstNul(path)))) {
        if (IsDeviceName(component)) {
            return 1;
        }
    }
    return 0;
}
