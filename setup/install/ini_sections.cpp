#include "setup/install/ini_sections.h"

#include "setup/ini/ini_reader.h"
#include "setup/install/ini_rewrite.h"
#include "setup/paths/directories.h"
#include "base/scoped_handle.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <cstdio>

int ReadIniSectionLines(CString file, CString section, CStringArray* lines) {
    if (!lines) {
        return 0;
    }
    lines->RemoveAll();
    bool inSection = false;
    const bool read = ForEachLine(file, [&](const CString& line) {
        if (IsIniSectionLine(line)) {
            inSection = StrEqual(IniLineSection(line), section, kIgnoreCase) != 0;
        } else if (inSection && IsIniKeyLine(line)) {
            lines->Add(line); // as read, blanks included
        }
    });
    if (!read) {
        lines->RemoveAll(); // a file too large for memory: no part of a list
    }
    return read ? 1 : 0;
}

int RemoveIniSections(CString file, CStringArray* sections) {
    ExclusiveTempFile temporary(GetTempDir());
    if (!temporary.IsOpen() || !CopyIniWithoutSections(file, sections, temporary)) {
        return 0; // no temporary file, or the file is missing or unreadable
    }
    if (!temporary.Close()) {
        return 0; // a partial copy never goes over the file
    }
    CopyFileA(temporary.Path(), file, FALSE);
    return 1; // the temporary file goes with the object
}

int RemoveIniSection(CString file, CString section) {
    CStringArray sections;
    sections.Add(section);
    return RemoveIniSections(file, &sections);
}

int AppendIniSection(CString file, CString section, CStringArray* lines) {
    ScopedStdioFile out(std::fopen(file, "a")); // text mode: LF -> CR LF
    if (!out.IsValid()) {
        return 0;
    }
    bool whole = std::fputs("\n[", out.Get()) >= 0 && std::fputs(section, out.Get()) >= 0 &&
                 std::fputs("]\n", out.Get()) >= 0;
    for (int i = 0; whole && lines && i < lines->GetSize(); ++i) {
        whole = std::fputs(lines->GetAt(i), out.Get()) >= 0 && std::fputs("\n", out.Get()) >= 0;
    }
    // Closing writes what is still buffered, and a full disk shows there.
    if (!out.Close()) {
        whole = false;
    }
    return whole ? 1 : 0;
}
