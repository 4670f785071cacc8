#include "setup/ini/ini_reader.h"

#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

namespace {

// StrEqual with case folding. Folding keeps the length, so texts of different lengths
// are unequal without it: most lines of a file are told apart that way.
bool SameName(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() && StrEqual(a, b, 0);
}

} // namespace

CString IniLineSection(CString line) {
    // Only a "[" before any comment opens a header. Most lines have none: they are
    // told apart by position, without cutting the comment off first.
    const int open = line.Find('[');
    const int comment = line.Find(';');
    if (open < 0 || (comment >= 0 && comment < open)) {
        return CString();
    }
    return StrTrim(StrBetween(StrBefore(line, ";"), "[", "]"));
}

int IsIniSectionLine(CString line) {
    return IniLineSection(line).IsEmpty() ? 0 : 1;
}

CString IniLineKey(CString line) {
    return line.Find('=') < 0 ? CString() : StrTrim(StrBefore(line, "="));
}

CString IniLineValue(CString line) {
    return line.Find('=') < 0 ? CString() : StrTrim(StrAfter(line, "="));
}

int IsIniKeyLine(CString line) {
    return IniLineKey(line).IsEmpty() ? 0 : 1;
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
        while (reader.ReadLine(line) && !SameName(IniLineSection(line), section)) {
        }
    }
    while (reader.ReadLine(line)) {
        // The end of the section is tested first: a line that is both a header and a
        // key line ends the section.
        if (!section.IsEmpty() && IsIniSectionLine(line)) {
            break;
        }
        if (SameName(IniLineKey(line), key)) {
            return IniLineValue(line);
        }
    }
    return CString();
}
