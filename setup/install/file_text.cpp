#include "setup/install/file_text.h"

#include "setup/install/temp_file.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"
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

namespace {

// A read-only file takes no open for writing on Windows: the rewrite clears the
// attributes for its time and puts them back, however it ends; the last error stays.
class AttributesCleared {
  public:
    AttributesCleared(const CString& file, DWORD attributes)
        : m_file(file), m_attributes(attributes) {
        SetFileAttributesA(m_file, FILE_ATTRIBUTE_NORMAL);
    }
    ~AttributesCleared() {
        const DWORD error = GetLastError();
        SetFileAttributesA(m_file, m_attributes);
        SetLastError(error);
    }
    AttributesCleared(const AttributesCleared&) = delete;
    AttributesCleared& operator=(const AttributesCleared&) = delete;

  private:
    CString m_file;
    DWORD m_attributes;
};

int Rewrite(const CString& file, DWORD attributes, TextReplacer& replacer) {
    ExclusiveTempFile temporary(GetTempDir());
    if (!temporary.IsOpen()) {
        return 0;
    }
    const AttributesCleared cleared(file, attributes);
    // Held against other writers from the first read to the copy back: a line that
    // another process appended meanwhile would be lost by the copy back. A writer that
    // comes later cannot open the file meanwhile; one that is there keeps the rewrite
    // from starting.
    WholeLineReader reader(file, WholeLineReader::ForRewrite);
    if (!reader.IsOpen()) {
        return 0;
    }
    if (GetFileType(reader.Handle()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_NOT_SUPPORTED); // a device or a pipe: nothing to rewrite
        return 0;
    }
    std::string replaced;
    const char* line = nullptr;
    size_t length = 0;
    while (reader.ReadLineBytes(&line, &length)) {
        if (replacer.Replace(line, length, replaced)) {
            temporary.Write(replaced.data(), replaced.size());
        } else {
            temporary.Write(line, length);
        }
        temporary.Write("\r\n", 2);
    }
    if (reader.Failed()) {
        SetLastError(reader.Error());
        return 0;
    }
    // The file takes the bytes through its own handle, not by a rename. The temporary
    // file is on the disk before a byte of the file is overwritten: should the machine
    // stop during the copy back, one whole copy of the text survives.
    if (!temporary.Close(ExclusiveTempFile::OnDisk)) {
        return 0; // a partial copy never goes over the file
    }
    return temporary.CopyOver(reader.Handle()) ? 1 : 0; // the temporary file goes with it
}

} // namespace

int ReplaceTextInFile(CString file, CString find, CString replacement, int exact) {
    try {
        if (NamesDevice(file)) {
            SetLastError(ERROR_NOT_SUPPORTED); // never opened: a read of COM1 can block
            return 0;
        }
        const DWORD attributes = GetFileAttributesA(file);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return 0;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        TextReplacer replacer(find, replacement, exact);
        return Rewrite(file, attributes, replacer);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0; // the temporary file went with the unwinding
    }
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
