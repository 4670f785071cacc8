// skelby: deletes the files that match one wildcard pattern, optionally saving a copy of
// each under the extension ".bak" first. It shows nothing and always ends with 0.
#include "remover/removal.h"

// The command text comes from GetCommandLineA rather than the runtime's lpCmdLine,
// whose start-up code treats bytes above 127 and quotes differently.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        skelby::RemoveMatchingFiles(
            skelby::ParseCommandText(skelby::CommandTextOf(GetCommandLineA())));
    } catch (...) {
        // Out of memory: nothing is reported, and the exit code stays 0.
    }
    return 0;
}
