#include "setup/install/ini_section_copy.h"

#include "setup/ini/ini_reader.h"
#include "setup/paths/directories.h"
#include "base/scoped_handle.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_lists.h"
#include "setup/text/whole_line_reader.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kWriteBuffer = 64 * 1024;
} // namespace

int ListIniSections(CString file, CStringArray* sections) {
    if (!sections) {
        return 0;
    }
    sections->RemoveAll();
    const bool read = ForEachLine(file, [&](const CString& line) {
        if (!line.IsEmpty() && line[0] == '[' && IsIniSectionLine(line)) {
            sections->Add(IniLineSection(line));
        }
    });
    if (!read) {
        sections->RemoveAll(); // a file too large for memory: no part of a list
    }
    return read ? 1 : 0;
}

int CopyIniSections(CString source, CString destination, CStringArray* sections) {
    // Opening the destination empties it: were it the source, however spelt, nothing
    // would be left to copy.
    if (IsSameFile(source, destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The destination is opened at the first line of the source, so that a source that
    // cannot be read leaves it as it was. Every file that opens delivers a first line.
    ScopedStdioFile out;
    DWORD openError = ERROR_SUCCESS;
    bool keep = false;
    const bool read = ForEachWholeLine(source, [&](const CString& line) {
        if (!out.IsValid() && openError == ERROR_SUCCESS) {
            out.Reset(std::fopen(destination, "wb")); // CR LF written as they are
            if (!out.IsValid()) {
                openError = GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
            } else {
                // Two writes a line: the runtime's own buffer of a few KB would make a
                // system call of every few lines.
                std::setvbuf(out.Get(), nullptr, _IOFBF, kWriteBuffer);
            }
        }
        if (!out.IsValid()) {
            return;
        }
        // A section line holds a '[' byte; the full test takes a copy of the line.
        const size_t length = static_cast<size_t>(line.GetLength());
        if (std::memchr(static_cast<const char*>(line), '[', length) && IsIniSectionLine(line)) {
            keep = sections && StrArrayContains(sections, IniLineSection(line), kIgnoreCase);
        }
        if (keep) {
            std::fwrite(static_cast<const char*>(line), 1, length, out.Get());
            std::fwrite("\r\n", 1, 2, out.Get());
        }
    });
    if (openError != ERROR_SUCCESS) {
        SetLastError(openError);
        return 0;
    }
    // Not open: the source could not be opened. Not read: it broke off (the reason kept).
    return out.IsValid() && read ? 1 : 0;
}

int CopyIniSection(CString source, CString destination, CString section) {
    CStringArray sections;
    sections.Add(section);
    return CopyIniSections(source, destination, &sections);
}
