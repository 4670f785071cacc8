/*
 * Opens files for reading and reports their size and last-write time, which CTime converts from
 * FILETIME ticks to Unix seconds. GetStatus needs a successful Open, and each Open closes the
 * earlier handle first, even if it then fails.
 */
#include "framework/file.h"

namespace {
// FILETIME ticks (100 ns since 1601-01-01) at 1970-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
} // namespace

CTime::CTime(const FILETIME& fileTime) {
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    // Before 1970 the unsigned difference wraps, and the cast makes it negative.
    const long long sinceEpoch = static_cast<long long>(ticks - kUnixEpochTicks);
    // Whole seconds, rounded down also before 1970.
    long long seconds = sinceEpoch / static_cast<long long>(kTicksPerSecond);
    // Division truncates toward zero: -15000000 ticks give -1 with a negative remainder, hence -2.
    if (sinceEpoch % static_cast<long long>(kTicksPerSecond) < 0) {
        --seconds;
    }
    m_time = static_cast<time_t>(seconds);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, void* /*exception*/) {
    Close();
    // Only reading is needed here; other modes are not part of this stand-in.
    if ((openFlags & 0x0003) != modeRead) {
        return FALSE;
    }
    // With share mode 0, others cannot open the file to read, write or delete it meanwhile.
    const DWORD share =
        (openFlags & shareDenyNone) ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    m_handle.Reset(CreateFileA(fileName, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_handle.IsValid();
}

BOOL CFile::GetStatus(CFileStatus& status) const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!m_handle.IsValid() || !GetFileInformationByHandle(m_handle.Get(), &info)) {
        return FALSE;
    }
    status.m_size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.m_mtime = CTime(info.ftLastWriteTime);
    return TRUE;
}
