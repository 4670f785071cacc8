// A second process that changes a directory while skelby's backup pass works in it.
//     backup_pass_writer <directory> <name of an event to set once watching>
// When the second backup (*.bak) has appeared, the copy that made the first one is
// complete: the writer then appends "+appended" to the file that the first backup
// copies (its name with ".tmp" for ".bak") and creates new.tmp holding "new", in that
// order. Exit code 0 when done; 1 when it could not watch or signal; 2 when no second
// backup appeared within 30 s; 3 when a file could not be written.
#include "base/scoped_handle.h"
#include "tests/remover/directory_watcher.h"

#include <string>

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Write(const std::string& path, DWORD disposition, DWORD access, const std::string& bytes) {
    const ScopedFileHandle file(
        CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.IsValid() &&
           WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    const std::string directory = argv[1];
    test::DirectoryWatcher watcher(directory);
    const ScopedKernelHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]));
    if (!watcher.IsWatching() || !ready.IsValid() || !SetEvent(ready.Get())) {
        return 1;
    }
    std::string first;
    int backups = 0;
    const DWORD start = GetTickCount();
    while (backups < 2) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= 30000 || !watcher.WaitForNext(30000 - waited)) {
            return 2;
        }
        backups = 0;
        for (const test::DirectoryChange& change : watcher.Recorded()) {
            if (change.kind == test::DirectoryChange::Added && EndsWith(change.name, ".bak")) {
                if (++backups == 1) {
                    first = change.name;
                }
            }
        }
    }
    const std::string copied = directory + "\\" + first.substr(0, first.size() - 4) + ".tmp";
    if (!Write(copied, OPEN_EXISTING, FILE_APPEND_DATA, "+appended") ||
        !Write(directory + "\\new.tmp", CREATE_NEW, GENERIC_WRITE, "new")) {
        return 3;
    }
    return 0;
}
