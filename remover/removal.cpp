#include "remover/removal.h"

#include <set>
#include <string>
#include <utility>

namespace skelby {

namespace {

// Owns a search handle of FindFirstFileA.
class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : m_handle(handle) {}
    ~FindHandle() {
        if (IsValid()) {
            FindClose(m_handle);
        }
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

// Calls visit(fullPath) for every entry of the search that is not a directory, in the
// order in which the search returns them.
template <typename Visit> void ForEachMatchingFile(const RemovalRequest& request, Visit visit) {
    WIN32_FIND_DATAA entry;
    FindHandle search(FindFirstFileA(request.pattern.c_str(), &entry));
    if (!search.IsValid()) {
        return;
    }
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            visit(request.directory + "\\" + entry.cFileName);
        }
    } while (FindNextFileA(search.Get(), &entry));
}

} // namespace

void RemoveMatchingFiles(const RemovalRequest& request) {
    // Paths as formed from the search's names; the delete pass forms them the same way.
    std::set<std::string> notCopied;
    std::set<std::string> backupsWritten;
    if (request.makeBackups) {
        ForEachMatchingFile(request, [&](const std::string& fullPath) {
            SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            std::string backupPath = BackupPathOf(fullPath);
            if (CopyFileA(fullPath.c_str(), backupPath.c_str(), FALSE)) {
                backupsWritten.insert(std::move(backupPath));
            } else {
                notCopied.insert(fullPath);
            }
        });
    }
    ForEachMatchingFile(request, [&](const std::string& fullPath) {
        // Deleting a file that has no copy would lose it. A backup this run wrote is
        // no such file: the search may meet it, and its copy onto itself always fails.
        if (notCopied.count(fullPath) != 0 && backupsWritten.count(fullPath) == 0) {
            return;
        }
        SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(fullPath.c_str());
    });
}

} // namespace skelby
