// The sizing of the system's text calls of the GetWindowsDirectoryA kind, written once.
// Header-only and free of the framework's string, so that skelby, which links nothing of
// the setup library, sizes its full paths by it too; the library reads every system
// string through SystemText (setup/paths/system_text.h), its form of this.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Calls call(buffer, size), a system function that answers the length without the zero
// when the text fits, the size it needs (with the zero) when it does not, and 0 when it
// fails; the buffer grows until the text fits. The text, or empty when the call fails
// (the call's last error left for the caller). The call may be made more than once: a
// value it hands back beside the text (GetFullPathNameA's file part) is the last call's.
//     SystemString([](char* b, DWORD n) { return GetSystemDirectoryA(b, n); })
//         -> "C:\W\system32"; a directory of 300 characters -> all 300, on the second call
template <typename Call> std::string SystemString(Call call) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD result = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (result == 0) {
            return std::string();
        }
        if (result < buffer.size()) {
            return std::string(buffer.data(), result);
        }
        buffer.resize(result + 1);
    }
}
