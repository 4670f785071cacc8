// Records the names that appear in and vanish from one directory while a program
// works in it, in the order in which the system reports them.
#pragma once

#include "base/scoped_handle.h"

#include <windows.h>

#include <string>
#include <vector>

namespace test {

struct DirectoryChange {
    enum Kind { Added, Removed, Other } kind;
    std::string name; // relative to the watched directory
};

class DirectoryWatcher {
  public:
    // Starts watching at once: what changes after the constructor returns is recorded.
    explicit DirectoryWatcher(const std::string& directory);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;
    bool IsWatching() const { return m_pending; }
    // The system dropped reports (more came than the buffer holds): Changes is partial.
    bool Overflowed() const { return m_overflowed; }
    // Everything reported so far, waiting until no report has come for quietMs.
    std::vector<DirectoryChange> Changes(DWORD quietMs = 500);
    // Waits up to timeoutMs for the next report and records it with any that came in
    // the same batch; false when none came (or watching failed).
    bool WaitForNext(DWORD timeoutMs);
    // What has been recorded so far, without waiting.
    const std::vector<DirectoryChange>& Recorded() const { return m_changes; }

  private:
    bool Issue();
    ScopedFileHandle m_directory;
    ScopedKernelHandle m_event;
    OVERLAPPED m_overlapped;
    std::vector<DWORD> m_buffer; // DWORD-aligned, as the reports require
    bool m_pending = false;
    bool m_overflowed = false;
    std::vector<DirectoryChange> m_changes;
};

} // namespace test
