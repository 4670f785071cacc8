// Schedules deletions at the next start from a process of its own, so that a test can
// run two of them at once against one WININIT.INI.
//     wininit_scheduler <directory> <prefix> <count> <report file> <start event name>
// Waits (up to 30 s) for the start event, then calls DeleteFileOnReboot for
// <directory>\<prefix>NNN.DLL, NNN from 000 to count - 1, and writes every path that
// it reports as scheduled to the report file, one a line. Exit code: the number
// scheduled; 100000 when it could not start.
#include "setup/install/reboot_replace.h"
#include "base/scoped_handle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    constexpr int kCannotStart = 100000;
    if (argc != 6) {
        return kCannotStart;
    }
    const std::string directory = argv[1];
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    ScopedStdioFile report(std::fopen(argv[4], "w"));
    const ScopedKernelHandle start(OpenEventA(SYNCHRONIZE, FALSE, argv[5]));
    if (!report.IsValid() || !start.IsValid() ||
        WaitForSingleObject(start.Get(), 30000) != WAIT_OBJECT_0) {
        return kCannotStart;
    }
    int scheduled = 0;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.DLL", i);
        const std::string path = directory + "\\" + prefix + name;
        if (DeleteFileOnReboot(path.c_str())) {
            ++scheduled;
            std::fprintf(report.Get(), "%s\n", path.c_str());
        }
    }
    return report.Close() ? scheduled : kCannotStart;
}
