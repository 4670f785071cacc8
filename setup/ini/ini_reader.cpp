#include "setup/ini/ini_reader.h"

#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

CString IniLineSection(CString line) {
    // Only a "[" before any comment opens a header; StrBefore keeps the whole line when
    // it has no ";".
    const CString code = StrBefore(line, ";");
    if (code.Find('[') < 0) {
        return CString();
    }
    return StrTrim(StrBetween(code, "[", "]"));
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
        while (reader.ReadLine(line) && !StrEqual(IniLineSection(line), section, 0)) {
        }
    }
    while (reader.ReadLine(line)) {
        // The end of the section is tested first: a line that is both a header and a
        // key line ends the section.
        if (!section.IsEmpty() && IsIniSectionLine(line)) {
            break;
        }
        if (StrEqual(IniLineKey(line), key, 0)) {
            return IniLineValue(line);
        }
    }
    return CString();
}
