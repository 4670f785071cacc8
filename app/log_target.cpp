#include "app/log_target.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"
#include "setup/paths/path_text.h"
#include "setup/paths/redirection.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

namespace {

const char kStartLine[] = "start\ttamrock\t";
const char kDataStream[] = "::$DATA";

// The full path, without the unnamed stream's suffix: "a.log::$DATA" is the file itself.
CString FullPath(const CString& path) {
    CString full = GetFullPath(path);
    const int stream = full.GetLength() - static_cast<int>(sizeof kDataStream - 1);
    if (stream > 0 && StrEqual(full.Mid(stream), kDataStream, kIgnoreCase)) {
        full = full.Left(stream);
    }
    return full;
}

bool InDeviceNamespace(const CString& path) {
    const CString head = path.Left(4);
    return StrEqual(head, "\\\\.\\", kMatchCase) || StrEqual(head, "\\\\?\\", kMatchCase);
}

// An existing file that tamrock may replace with its log: an empty one, or an earlier
// log. A file that cannot be read (held open, say) cannot be told from anything else.
bool IsEmptyOrLog(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    if (data.nFileSizeLow == 0 && data.nFileSizeHigh == 0) {
        return true;
    }
    LineReader reader(path, LineReader::NoPump);
    CString first;
    return reader.ReadLine(first) &&
           StrEqual(first.Left(sizeof kStartLine - 1), kStartLine, kMatchCase);
}

} // namespace

namespace {

// The longest head of a full path that exists, in its long form (GetLongPathNameA: short
// names) where the system gives one (Wine gives none on drive Z:), and the rest as
// written, from its backslash. head stays empty when nothing below the drive's root
// exists: the root always does, and "C:" alone would mean the drive's current directory.
//     "C:\DEMO\SETUP~1\new\a.log" -> "C:\demo\setup", "\new\a.log"
void SplitAtExistingHead(const CString& full, CString* head, CString* tail) {
    CString rest;
    CString part = full;
    for (;;) {
        if (GetFileAttributesA(part) != INVALID_FILE_ATTRIBUTES) {
            const CString found = GetLongPath(part);
            *head = found.IsEmpty() ? part : found;
            *tail = rest;
            return;
        }
        const int last = part.ReverseFind('\\');
        if (last <= 0 || part[last - 1] == ':' || part[last - 1] == '\\') {
            *head = CString();
            *tail = full;
            return;
        }
        rest = part.Mid(last) + rest;
        part = part.Left(last);
    }
}

} // namespace

CString ResolvedPath(const CString& path) {
    if (path.IsEmpty()) {
        return CString();
    }
    CString head;
    CString tail;
    SplitAtExistingHead(FullPath(path), &head, &tail);
    return head + tail;
}

LogTarget::LogTarget(const CString& path) {
    if (path.IsEmpty()) {
        return;
    }
    // A device is not asked for its long or short name: it is never looked up at all.
    const CString full = FullPath(path);
    m_device = NamesDevice(path) || NamesDevice(full) || InDeviceNamespace(full);
    if (m_device) {
        m_path = full;
    } else {
        SplitAtExistingHead(full, &m_head, &m_tail);
        m_path = m_head + m_tail;
        m_exists = m_tail.IsEmpty();
    }
    m_name = GetFileNamePart(m_path);
}

bool LogTarget::Names(const CString& path) const {
    if (m_path.IsEmpty() || path.IsEmpty()) {
        return false;
    }
    if (m_exists) {
        return IsSameFile(m_path, path) == 1;
    }
    // Neither is there: only a path with the log's own file name can name it.
    const CString full = FullPath(path);
    if (!StrEqual(GetFileNamePart(full), m_name, kIgnoreCase)) {
        return false;
    }
    CString head;
    CString tail;
    SplitAtExistingHead(full, &head, &tail);
    if (tail.IsEmpty()) {
        return false; // path names something that is there, which the log's path does not
    }
    if (StrEqual(UnredirectedPath(head + tail), UnredirectedPath(m_path), kIgnoreCase)) {
        return true;
    }
    return StrEqual(tail, m_tail, kIgnoreCase) && !m_head.IsEmpty() && IsSameFile(head, m_head);
}

bool LogTarget::MayReplace() const {
    if (m_path.IsEmpty() || m_device) {
        return false;
    }
    return GetFileAttributesA(m_path) == INVALID_FILE_ATTRIBUTES || IsEmptyOrLog(m_path);
}
