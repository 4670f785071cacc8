// The log of an unattended run: one line per event, written to the file at once, so
// that a run that is killed leaves its log up to that point. A log that cannot be
// created or written is simply not there: nothing else of the run depends on it.
//
// A line holds four tab-separated columns and ends with CR LF:
//     kind <TAB> subject <TAB> outcome <TAB> detail
// kind is start, file, list, manager, driver, box or end; detail is a list of name=value
// items separated by "; " (names are lower-case words with hyphens; the list may be
// empty). In every column, bytes below 0x20 (tab, line ends, the zero bytes of a
// keyword list), 0x7F, "%" and ";" are written as "%" and two hexadecimal digits, so
// that a column never holds a tab or a line end and a value never holds "; ":
// for example (<TAB> standing for the tab):
//     file<TAB>tamcore.dll<TAB>scheduled<TAB>source=C:\S\tamcore.dll; temporary=C:\W\S\01234
//     box<TAB>Tamrock<TAB>suppressed<TAB>text=Could not install ODBC file:%0ABeta driver
#pragma once

#include "framework/cstring.h"
#include "base/scoped_handle.h"

#include <string>

// The detail column of one line, built item by item.
class LogDetail {
  public:
    // Adds name=value; the value is encoded as the log's columns are.
    LogDetail& Add(const char* name, const CString& value);
    // The same for bytes that may hold zeros (a driver's keyword list).
    LogDetail& AddBytes(const char* name, const char* bytes, size_t length);
    // Adds every item of more after those already here.
    LogDetail& Append(const LogDetail& more);
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

class RunLog {
  public:
    // A log that writes nothing until Open succeeds.
    RunLog() = default;
    // Creates path or empties it (its directory is not created). False when it cannot,
    // also for a read-only file, the reason in GetLastError; the log then stays closed.
    bool Open(const CString& path);
    bool IsOpen() const { return m_file.IsValid(); }
    // Takes over file, an open log that the parent process handed down (inherited), and
    // writes on where its position is (the parent waits meanwhile, and goes on after
    // these lines). False, the log closed, when file is not a disk file.
    bool Adopt(HANDLE file);
    // The open file, for a child process that writes to the same log while this one
    // waits (see Adopt); INVALID_HANDLE_VALUE when the log is closed.
    HANDLE File() const { return m_file.Get(); }
    // Puts the items of mark first in the detail of every line written from now on; an
    // empty mark ends the marking. The 64-bit set's lines carry "set=64-bit".
    void SetMark(const LogDetail& mark) { m_mark = mark; }
    // Writes one line and hands it to the system before returning. Nothing when the log
    // is closed; a write that fails closes it (what follows would fail as well).
    void Write(const char* kind, const CString& subject, const char* outcome,
               const LogDetail& detail = LogDetail());

  private:
    ScopedFileHandle m_file;
    LogDetail m_mark;
};

// text with the log's escapes: "a;b\tc" -> "a%3Bb%09c".
std::string EncodeLogText(const char* bytes, size_t length);
