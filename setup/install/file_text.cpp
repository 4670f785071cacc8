#include "setup/install/file_text.h"

#include "setup/install/file_rewrite.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"
#include "setup/text/whole_line_reader.h"

#include <new>
#include <string>

int FileContainsText(CString file, CString text, int exact) {
    try {
        LineReader reader(file);
        CString line;
        while (reader.ReadLine(line)) {
            if (StrContains(line, text, exact)) {
                return 1;
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

int ReplaceTextInFile(CString file, CString find, CString replacement, int exact) {
    return RewriteFileLines(file, [&](WholeLineReader& reader, ExclusiveTempFile& out) {
        TextReplacer replacer(find, replacement, exact);
        std::string replaced;
        const char* line = nullptr;
        size_t length = 0;
        while (reader.ReadLineBytes(&line, &length)) {
            if (replacer.Replace(line, length, replaced)) {
                out.Write(replaced.data(), replaced.size());
            } else {
                out.Write(line, length);
            }
            out.Write("\r\n", 2);
        }
    });
}

int ReadFileLines(CString file, CStringArray* lines) {
    if (!lines) {
        return 0;
    }
    lines->RemoveAll();
    const bool read = ForEachLine(file, [&](const CString& line) {
        if (!line.IsEmpty()) {
            lines->Add(line);
        }
    });
    if (!read) {
        lines->RemoveAll(); // what a file too large for memory left gives its memory back
    }
    return read ? 1 : 0;
}
