// Where the log of a run may be written. The log is created or emptied at its path, so
// a path that names a file the run reads or writes, a file that is not a log of tamrock
// or a device would lose bytes or hang the run: such a path gets no log at all.
#pragma once

#include "framework/cstring.h"

// path as the system resolves it, for comparisons: the full path from the current
// directory (GetFullPathNameA: ".", "..", slashes, trailing dots and blanks), without a
// "::$DATA" stream suffix, its longest existing head in the long form (GetLongPathNameA:
// short names; as written where the system gives no long form, as Wine on drive Z:) and
// the rest as written. Empty for an empty path.
//     "..\SETUP~1\ODBCFile.dat" in C:\demo\x -> "C:\demo\setup\ODBCFile.dat"
CString ResolvedPath(const CString& path);

// The path a log would be written at, resolved when this is made (the current directory
// of that moment counts), and the files it is compared with.
class LogTarget {
  public:
    explicit LogTarget(const CString& path);
    // The ResolvedPath of the log; empty when there is to be no log.
    const CString& Path() const { return m_path; }
    // True when path names the log's file however either is spelt. A log's file that
    // exists is compared by identity (IsSameFile: volume and file index), so that case,
    // short names, drive Z: (Wine's view of the root), another hard link, SysWOW64 or
    // Sysnative for system32 all name it. One not there yet is named by a path to no file
    // either with its file name, when both give one native full path (UnredirectedPath:
    // "C:\W\SysWOW64\a.log" and "C:\W\system32\a.log" for a 32-bit program on 64-bit
    // Windows) or when their nearest existing directories are one (by identity) and the
    // rest is the same, case aside.
    bool Names(const CString& path) const;
    // True when the log may replace what is at its path: it names no device (a device
    // name in any component, or the \\.\ and \\?\ namespaces) and no existing file but
    // an empty one or one whose first line is a tamrock start line ("start<TAB>tamrock
    // <TAB>": an earlier log). A file that cannot be read is not a log.
    bool MayReplace() const;

  private:
    CString m_path;
    bool m_device = false;
    bool m_exists = false; // something is at the path when this is made
    CString m_name;        // its last component
    CString m_head;        // a log not there yet: its nearest existing directory
    CString m_tail;        // and the rest, from the backslash after it
};
