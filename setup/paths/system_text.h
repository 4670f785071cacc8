// The sizing of the system's text calls of the GetWindowsDirectoryA kind, written once:
// every system string of the library (the Windows, system, temporary and current
// directories, full, short and long paths, the 32-bit system directory of 64-bit Windows)
// is read through it, so none is cut at a fixed buffer.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <vector>

// Calls call(buffer, size), a system function that answers the length without the zero
// when the text fits, the size it needs (with the zero) when it does not, and 0 when it
// fails; the buffer grows until the text fits. The text, or empty when the call fails
// (the call's last error left for the caller).
//     SystemText([](char* b, DWORD n) { return GetSystemDirectoryA(b, n); }) -> "C:\W\system32"
//     a directory of 300 characters -> all 300, read on the second call
template <typename Call> CString SystemText(Call call) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD result = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (result == 0) {
            return CString();
        }
        if (result < buffer.size()) {
            return CString(buffer.data(), static_cast<int>(result));
        }
        buffer.resize(result + 1);
    }
}
