// Line reading of the library's text files, shared by every routine that reads one.
//
// A file is read in text mode (a CR before LF is dropped) through a 1023-byte buffer:
// a read delivers at most 1022 characters, and a longer line arrives as several
// pieces. The read that meets the end of the file still delivers a line: empty when
// the file ends with a line end (or is empty), else the text after the last line end.
// PumpMessages runs before every read. A piece keeps every byte it read, NUL bytes
// included; text mode ends the file at a Ctrl-Z (0x1A) byte.
#pragma once

#include "framework/cstring.h"
#include "base/scoped_handle.h"

#include <windows.h>

#include <cstdio>
#include <new>

class LineReader {
  public:
    enum Pump { PumpBeforeEachRead, NoPump };
    // Opens path for reading in text mode; never creates it. NoPump is for callers that
    // must dispatch no messages of their own (the library's routines all pump).
    explicit LineReader(const CString& path, Pump pump = PumpBeforeEachRead);

    bool IsOpen() const { return m_file.IsValid(); }
    // Reads the next piece into line. False once the read that met the end of the
    // file has been delivered (or the file is not open): the loop is
    //   while (reader.ReadLine(line)) { ... }
    bool ReadLine(CString& line);
    // True when the piece last delivered ended at a line end or the end of the file,
    // false when it stopped at 1022 characters in the middle of a longer line.
    bool LastPieceEndedLine() const { return m_endedLine; }

  private:
    ScopedStdioFile m_file; // move-only, closed when the reader goes
    Pump m_pump;
    bool m_done = false;
    bool m_endedLine = true;
};

// Calls visit(line) with every piece of file as ReadLine delivers it, in order (the
// last, possibly empty, included). False, visiting nothing, when file cannot be opened;
// false also when a piece (or what visit makes of it) does not fit in memory, the last
// error ERROR_NOT_ENOUGH_MEMORY then (a collector of every line meets that first).
//     ForEachLine(path, [&](const CString& line) { if (!line.IsEmpty()) lines->Add(line); });
template <typename Visit> bool ForEachLine(const CString& file, Visit visit) {
    try {
        LineReader reader(file);
        if (!reader.IsOpen()) {
            return false;
        }
        CString line;
        while (reader.ReadLine(line)) {
            visit(static_cast<const CString&>(line));
        }
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}
