/*
 * Records the names added to and removed from one directory, not its subdirectories, through
 * overlapped reads of change notifications. The constructor issues the first read; WaitForNext
 * waits for its event, turns the records into m_changes and issues the next. Changes repeats that
 * until things are quiet. One buffer, event and OVERLAPPED serve all reads, so only one can be
 * pending.
 */
#include "tests/remover/directory_watcher.h"

namespace test {

namespace {
constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// The text has no terminator, so its length is passed on. An empty name or a failed conversion
// gives an empty string.
std::string Narrow(const WCHAR* text, int length) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, text, length, &narrow[0], size, nullptr, nullptr);
    }
    return narrow;
}
} // namespace

DirectoryWatcher::DirectoryWatcher(const std::string& directory)
    : m_directory(CreateFileA(directory.c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                              nullptr)),
      m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_overlapped(),
      m_buffer(64 * 1024 / sizeof(DWORD)) {
    if (m_directory.IsValid() && m_event.IsValid()) {
        m_pending = Issue();
    }
}

DirectoryWatcher::~DirectoryWatcher() {
    // The pending read writes into m_buffer and m_overlapped: it must end before they go.
    if (m_directory.IsValid()) {
        // CancelIo reaches only reads issued by the calling thread, so destruction belongs on the
        // thread that waits.
        CancelIo(m_directory.Get());
        if (m_pending) {
            DWORD ignored = 0;
            GetOverlappedResult(m_directory.Get(), &m_overlapped, &ignored, TRUE);
        }
    }
}

bool DirectoryWatcher::Issue() {
    m_overlapped = OVERLAPPED();
    m_overlapped.hEvent = m_event.Get();
    // The event is manual-reset and would otherwise still be set from the last read.
    ResetEvent(m_event.Get());
    return ReadDirectoryChangesW(m_directory.Get(), m_buffer.data(),
                                 static_cast<DWORD>(m_buffer.size() * sizeof(DWORD)), FALSE,
                                 kNotify, nullptr, &m_overlapped, nullptr) != 0;
}

// Each batch restarts the wait, so this returns only after a gap of quietMs or a failed read.
// Earlier changes stay in the list.
std::vector<DirectoryChange> DirectoryWatcher::Changes(DWORD quietMs) {
    while (WaitForNext(quietMs)) {
    }
    return m_changes;
}

bool DirectoryWatcher::WaitForNext(DWORD timeoutMs) {
    if (!m_pending || WaitForSingleObject(m_event.Get(), timeoutMs) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD bytes = 0;
    if (!GetOverlappedResult(m_directory.Get(), &m_overlapped, &bytes, FALSE)) {
        m_pending = false;
        return false;
    }
    // A successful read of zero bytes means that changes were lost; the flag then stays set.
    m_overflowed = m_overflowed || bytes == 0;
    const BYTE* record = reinterpret_cast<const BYTE*>(m_buffer.data());
    while (bytes > 0) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(record);
        DirectoryChange change{
            DirectoryChange::Other,
            Narrow(info->FileName, static_cast<int>(info->FileNameLength / sizeof(WCHAR)))};
        // A rename arrives as two records: the old name counts as removed, the new one as added.
        if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
            change.kind = DirectoryChange::Added;
        } else if (info->Action == FILE_ACTION_REMOVED ||
                   info->Action == FILE_ACTION_RENAMED_OLD_NAME) {
            change.kind = DirectoryChange::Removed;
        }
        m_changes.push_back(change);
        if (info->NextEntryOffset == 0) {
            break;
        }
        record += info->NextEntryOffset;
    }
    // Only now may the buffer be reused, as the records were read in place.
    m_pending = Issue();
    return true;
}

} // namespace test
