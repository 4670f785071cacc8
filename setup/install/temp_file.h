// Temporary files that a rewrite writes before it puts them in place.
#pragma once

#include "framework/cstring.h"
#include "base/scoped_handle.h"

#include <windows.h>

#include <string>

// A file that did not exist before: created exclusively under a free unique name of a
// directory (MakeUniqueName), so that two rewrites at once never share one file. It is
// opened for writing and lets others read it (so that they see it as taken); it is
// closed and deleted when the object goes, unless Release() says it was moved away.
class ExclusiveTempFile {
  public:
    // Creates directory with its missing parents first. IsOpen() is false when no name
    // was free or the file could not be created.
    explicit ExclusiveTempFile(const CString& directory);
    ~ExclusiveTempFile();
    ExclusiveTempFile(const ExclusiveTempFile&) = delete;
    ExclusiveTempFile& operator=(const ExclusiveTempFile&) = delete;

    bool IsOpen() const { return m_handle.IsValid(); }
    const CString& Path() const { return m_path; }
    // Writes bytes as they are; a failed write is remembered. The bytes are buffered
    // and reach the file at the latest in Close().
    void Write(const char* bytes, size_t count);
    // Writes line followed by a carriage return and a line feed.
    void WriteLine(const CString& line);
    // OnDisk: the bytes are on the disk when Close returns, for a file that a rename puts
    // in place or that is copied over the original. Handed: they are handed to the
    // system only, for a file whose loss costs nothing (the original stays untouched).
    enum Sync { OnDisk, Handed };
    // Writes what is buffered and closes; true when the file was open and every write
    // went through whole.
    bool Close(Sync sync = OnDisk);
    // After Close(): writes the file's bytes over target (open for writing) from its
    // start and ends target after them. Where target grows it takes its new size first,
    // so that a disk without room fails before a byte of it is overwritten. False, the
    // reason in GetLastError(), when the file cannot be read back or target not written.
    bool CopyOver(HANDLE target);
    // The file is no longer ours to delete (it was renamed into place).
    void Release() { m_path.Empty(); }

  private:
    // Hands what is buffered to the file.
    void Flush();
    void WriteThrough(const char* bytes, size_t count);

    ScopedFileHandle m_handle;
    std::string m_buffer;
    CString m_path;
    bool m_failed = false;
};
