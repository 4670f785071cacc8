// Holds a file open, in a process of its own, until told to let go:
//   file_holder <path> <event prefix> [read]
// Without sharing, or with "read" letting others read it (as a loaded library does).
// Sets the event "<prefix>_ready" once the file is open and waits (at most a minute)
// for "<prefix>_release". Exit code 2 when the file cannot be opened.
#include "base/scoped_handle.h"

#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return 1;
    }
    const DWORD share = argc == 4 && std::string(argv[3]) == "read" ? FILE_SHARE_READ : 0;
    const ScopedFileHandle file(CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return 2;
    }
    const std::string prefix = argv[2];
    const ScopedKernelHandle ready(
        OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + "_ready").c_str()));
    const ScopedKernelHandle release(OpenEventA(SYNCHRONIZE, FALSE, (prefix + "_release").c_str()));
    if (!ready.IsValid() || !release.IsValid()) {
        return 3;
    }
    SetEvent(ready.Get());
    WaitForSingleObject(release.Get(), 60000);
    return 0;
}
