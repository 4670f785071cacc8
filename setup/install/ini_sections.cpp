#include "setup/install/ini_sections.h"

#include "setup/ini/ini_reader.h"
#include "setup/install/ini_rewrite.h"
#include "setup/paths/directories.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"
#include "setup/text/str_lists.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The next physical line, its pieces joined; false after the last one.
bool ReadWholeLine(LineReader& reader, CString& line) {
    if (!reader.ReadLine(line)) {
        return false;
    }
    CString piece;
    while (!reader.LastPieceEndedLine() && reader.ReadLine(piece)) {
        line += piece;
    }
    return true;
}

} // namespace

bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out,
                            CStringArray* droppedKeyLines) {
    LineReader reader(file);
    if (!reader.IsOpen()) {
        return false;
    }
    bool keep = true;
    CString line;
    while (ReadWholeLine(reader, line)) {
        const bool header = IsIniSectionLine(line) != 0;
        if (header) {
            keep = !sections || !StrArrayContains(sections, IniLineSection(line), 0);
        }
        if (keep) {
            out.WriteLine(line);
        } else if (droppedKeyLines && !header && IsIniKeyLine(line)) {
            droppedKeyLines->Add(line);
        }
    }
    return true;
}

int ReadIniSectionLines(CString file, CString section, CStringArray* lines) {
    if (!lines) {
        return 0;
    }
    lines->RemoveAll();
    LineReader reader(file);
    if (!reader.IsOpen()) {
        return 0;
    }
    bool inSection = false;
    CString line;
    while (reader.ReadLine(line)) {
        if (IsIniSectionLine(line)) {
            inSection = StrEqual(IniLineSection(line), section, 0) != 0;
        } else if (inSection && IsIniKeyLine(line)) {
            lines->Add(line); // as read, blanks included
        }
    }
    return 1;
}

int RemoveIniSections(CString file, CStringArray* sections) {
    ExclusiveTempFile temporary(GetTempDir());
    if (!temporary.IsOpen() || !CopyIniWithoutSections(file, sections, temporary, nullptr)) {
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
    std::unique_ptr<FILE, FileCloser> out(std::fopen(file, "a")); // text mode: LF -> CR LF
    if (!out) {
        return 0;
    }
    bool whole = std::fputs("\n[", out.get()) >= 0 && std::fputs(section, out.get()) >= 0 &&
                 std::fputs("]\n", out.get()) >= 0;
    for (int i = 0; whole && lines && i < lines->GetSize(); ++i) {
        whole = std::fputs(lines->GetAt(i), out.get()) >= 0 && std::fputs("\n", out.get()) >= 0;
    }
    if (std::fclose(out.release()) != 0) {
        whole = false;
    }
    return whole ? 1 : 0;
}
