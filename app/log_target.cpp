#include "app/log_target.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"
#include "setup/paths/path_text.h"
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

CString ResolvedPath(const CString& path) {
    if (path.IsEmpty()) {
        return CString();
    }
    const CString full = FullPath(path);
    // The head is cut back one component at a time until it exists; a drive's root
    // ("C:\") always does, and "C:" alone would mean the drive's current directory.
    CString head = full;
    CString tail;
    for (;;) {
        const CString found = GetLongPath(head);
        if (!found.IsEmpty()) {
            return found + tail;
        }
        const int last = head.ReverseFind('\\');
        if (last <= 0 || head[last - 1] == ':' || head[last - 1] == '\\') {
            return full;
        }
        tail = head.Mid(last) + tail;
        head = head.Left(last);
    }
}

LogTarget::LogTarget(const CString& path) {
    if (path.IsEmpty()) {
        return;
    }
    // A device is not asked for its long or short name: it is never looked up at all.
    const CString full = FullPath(path);
    m_device = NamesDevice(path) || NamesDevice(full) || InDeviceNamespace(full);
    m_path = m_device ? full : ResolvedPath(path);
    m_longName = GetFileNamePart(m_path);
    if (!m_device) {
        m_shortName = GetFileNamePart(GetShortPath(m_path));
    }
}

bool LogTarget::Names(const CString& path) const {
    if (m_path.IsEmpty() || path.IsEmpty()) {
        return false;
    }
    const CString name = GetFileNamePart(FullPath(path));
    if (!StrEqual(name, m_longName, kIgnoreCase) &&
        (m_shortName.IsEmpty() || !StrEqual(name, m_shortName, kIgnoreCase))) {
        return false;
    }
    return StrEqual(ResolvedPath(path), m_path, kIgnoreCase) == 1;
}

bool LogTarget::MayReplace() const {
    if (m_path.IsEmpty() || m_device) {
        return false;
    }
    return GetFileAttributesA(m_path) == INVALID_FILE_ATTRIBUTES || IsEmptyOrLog(m_path);
}
