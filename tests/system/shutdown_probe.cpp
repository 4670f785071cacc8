// Calls ForceExitWindows for real, for the shut-down test in a prefix of its own:
//   shutdown_probe <restart flag> <marker file>
// Writes the marker only if it is still running 10 s after the call, that is, if the
// shut-down did not end it.
#include "setup/system/restart.h"

#include "base/scoped_handle.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    ForceExitWindows(std::atoi(argv[1]));
    Sleep(10000);
    ScopedStdioFile marker(std::fopen(argv[2], "wb"));
    return marker.IsValid() && marker.Close() ? 0 : 2;
}
