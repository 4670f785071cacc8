#include "setup/ini/ini_reader.h"

#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <cstring>

namespace {

// StrEqual with case folding. Folding keeps the length, so texts of different lengths
// are unequal without it: most lines of a file are told apart that way.
bool SameName(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() && StrEqual(a, b, kIgnoreCase);
}

// Whether the line holds the byte c anywhere. A line without "[" is no header and a
// line without "=" no key line, whatever else it holds, so a lookup classifies only
// the lines that pass this test (a "[" or "=" inside a double-byte character passes it
// too, and the classifiers then tell).
bool Holds(const CString& line, char c) {
    return std::memchr(static_cast<const char*>(line), c, line.GetLength()) != nullptr;
}

// Trimmed text of line from first, up to (not including) end.
CString TrimmedPart(const CString& line, int first, int end) {
    CString part = line.Mid(first, end - first);
    part.TrimLeft();
    part.TrimRight();
    return part;
}

// The classifiers' rules on the caller's line, which none of them copies: each cuts
// out only the piece it returns.
CString SectionOf(const CString& line) {
    // Only a "[" before any comment opens a header; the name ends at the first "]"
    // after it or where the comment begins.
    const int open = line.Find('[');
    const int comment = line.Find(';');
    if (open < 0 || (comment >= 0 && comment < open)) {
        return CString();
    }
    int end = comment >= 0 ? comment : line.GetLength();
    const int close = line.Find(']', open + 1);
    if (close >= 0 && close < end) {
        end = close;
    }
    return TrimmedPart(line, open + 1, end);
}

CString KeyOf(const CString& line) {
    const int equals = line.Find('=');
    return equals < 0 ? CString() : TrimmedPart(line, 0, equals);
}

CString ValueOf(const CString& line) {
    const int equals = line.Find('=');
    return equals < 0 ? CString() : TrimmedPart(line, equals + 1, line.GetLength());
}

} // namespace

CString IniLineSection(CString line) {
    return SectionOf(line);
}

int IsIniSectionLine(CString line) {
    return SectionOf(line).IsEmpty() ? 0 : 1;
}

CString IniLineKey(CString line) {
    return KeyOf(line);
}

CString IniLineValue(CString line) {
    return ValueOf(line);
}

int IsIniKeyLine(CString line) {
    return KeyOf(line).IsEmpty() ? 0 : 1;
}

CString ReadIniValue(CString file, CString section, CString key) {
    section = StrTrim(section);
    key = StrTrim(key);
    if (key.IsEmpty()) {
        return CString();
    }
    LineReader reader(file);
    if (!reader.IsOpen()) {
        return CString();
    }
    CString line;
    if (!section.IsEmpty()) {
        // Only the first header of that name counts; the header itself is not a key
        // line of its section. Reaching the end leaves nothing for the key search.
        while (reader.ReadLine(line) && !(Holds(line, '[') && SameName(SectionOf(line), section))) {
        }
    }
    while (reader.ReadLine(line)) {
        // The end of the section is tested first: a line that is both a header and a
        // key line ends the section.
        if (!section.IsEmpty() && Holds(line, '[') && !SectionOf(line).IsEmpty()) {
            break;
        }
        if (Holds(line, '=') && SameName(KeyOf(line), key)) {
            return ValueOf(line);
        }
    }
    return CString();
}
