// Whole-line reading for the library's rewrites of text files.
//
// A rewrite must give back every byte it does not mean to change, so this reader takes
// the file as bytes: a Ctrl-Z (0x1A) is an ordinary byte here, where the text mode of
// LineReader ends the file at it. Otherwise the lines are LineReader's, joined: a line
// ends at an LF, a CR right before that LF is dropped (a lone CR stays), a line comes
// whole however long it is, NUL bytes stay, and the read that meets the end of the file
// still delivers a last line (empty when the file ends with a line end or is empty).
//     "a\r\nb\x1A\r\nc"  ->  "a", "b\x1A", "c"
//     "a\n"              ->  "a", ""
// PumpMessages runs before every line read. Memory: one buffer, as long as the longest
// line and 64 KB at least.
#pragma once

#include "framework/cstring.h"
#include "base/scoped_handle.h"

#include <windows.h>

#include <new>
#include <vector>

class WholeLineReader {
  public:
    // LetOthersWrite: read access; others may read and write the file meanwhile (as the
    // runtime's fopen lets them). ForRewrite: read and write access, others may only
    // read, so that no other writer changes the file between the first read and the
    // rewrite's copy back through Handle().
    enum Access { LetOthersWrite, ForRewrite };

    // Opens path; never creates it. IsOpen() is false when it cannot be opened, the
    // reason in GetLastError().
    explicit WholeLineReader(const CString& path, Access access = LetOthersWrite);

    bool IsOpen() const { return m_file.IsValid(); }
    // The open file, for a rewrite that writes it back (ForRewrite); the reader keeps it.
    HANDLE Handle() const { return m_file.Get(); }
    // The next line into line. False after the last line, when the file is not open,
    // or when a read fails (Failed(); the line that was being read is not delivered).
    // Throws std::bad_alloc when a line does not fit in memory.
    //   while (reader.ReadLine(line)) { ... }   then   if (reader.Failed()) ...
    bool ReadLine(CString& line);
    // ReadLine without a copy: *bytes and *length give the line inside the reader's
    // buffer, valid until the next call.
    bool ReadLineBytes(const char** bytes, size_t* length);
    // A read failed: the lines delivered are not the whole file. Error() is the reason.
    bool Failed() const { return m_error != ERROR_SUCCESS; }
    DWORD Error() const { return m_error; }

  private:
    // Reads more bytes after those of the line begun; false at the end of the file or
    // on a failure (Failed()).
    bool ReadMore();

    ScopedFileHandle m_file;
    // Holds the line begun at m_next whole: a line longer than the buffer grows it.
    std::vector<char> m_buffer;
    size_t m_next = 0; // first unread byte of m_buffer
    size_t m_end = 0;  // end of the bytes read into m_buffer
    bool m_done = false;
    DWORD m_error = ERROR_SUCCESS;
};

// Calls visit(line) with every line of file as WholeLineReader delivers it, in order.
// False when file cannot be opened or read to its end, or when a line (or what visit
// makes of it) does not fit in memory; the reason is in GetLastError() then
// (ERROR_NOT_ENOUGH_MEMORY for memory). Memory: one line at a time.
//     ForEachWholeLine(path, [&](const CString& line) { out.WriteLine(line); });
template <typename Visit> bool ForEachWholeLine(const CString& file, Visit visit) {
    try {
        WholeLineReader reader(file);
        if (!reader.IsOpen()) {
            return false;
        }
        CString line;
        while (reader.ReadLine(line)) {
            visit(line);
        }
        if (reader.Failed()) {
            SetLastError(reader.Error());
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}
