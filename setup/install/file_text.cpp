#include "setup/install/file_text.h"

#include "setup/install/temp_file.h"
#include "setup/paths/directories.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"
#include "setup/text/whole_line_reader.h"

int FileContainsText(CString file, CString text, int exact) {
    LineReader reader(file);
    CString line;
    while (reader.ReadLine(line)) {
        if (StrContains(line, text, exact)) {
            return 1;
        }
    }
    return 0;
}

int ReplaceTextInFile(CString file, CString find, CString replacement, int exact) {
    ExclusiveTempFile temporary(GetTempDir());
    if (!temporary.IsOpen()) {
        return 0;
    }
    const bool read = ForEachWholeLine(file, [&](const CString& line) {
        temporary.WriteLine(StrReplace(line, find, replacement, exact));
    });
    if (!read || !temporary.Close()) {
        return 0; // a partial copy never goes over the file
    }
    // CopyFileA will not write over a read-only file on Windows: the attributes are
    // cleared for the copy and put back whatever it did.
    const DWORD attributes = GetFileAttributesA(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    SetFileAttributesA(file, FILE_ATTRIBUTE_NORMAL);
    const BOOL copied = CopyFileA(temporary.Path(), file, FALSE);
    const DWORD error = GetLastError();
    SetFileAttributesA(file, attributes);
    SetLastError(error);
    return copied ? 1 : 0; // the temporary file goes with the object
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
    return read ? 1 : 0;
}
