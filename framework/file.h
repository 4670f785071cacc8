// CFile, CFileStatus and CTime: the file status that the install modes compare.
#pragma once

#include "base/scoped_handle.h"

#include <windows.h>

#include <ctime>

// A point in time in whole seconds since 1970-01-01 00:00 UTC.
class CTime {
  public:
    CTime() = default;
    explicit CTime(time_t seconds) : m_time(seconds) {}
    // The FILETIME's 100 ns ticks cut to whole seconds.
    explicit CTime(const FILETIME& fileTime);
    time_t GetTime() const { return m_time; }

  private:
    time_t m_time = 0;
};

struct CFileStatus {
    CTime m_mtime;        // last write
    ULONGLONG m_size = 0; // bytes
};

// A file handle, closed when the object goes.
class CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyNone = 0x0040,
    };

    CFile() = default;

    // Opens an existing file for reading; shareDenyNone lets others read, write and
    // delete meanwhile. The exception argument is not used (pass nullptr). FALSE when
    // it cannot be opened.
    BOOL Open(const char* fileName, UINT openFlags, void* exception = nullptr);
    // Size and last-write time of the open file; FALSE when not open or unreadable.
    BOOL GetStatus(CFileStatus& status) const;
    void Close() { m_handle.Close(); }

  private:
    ScopedFileHandle m_handle; // move-only, closed when the object goes
};
