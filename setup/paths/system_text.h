// The system strings of the library (the Windows, system, temporary and current
// directories, full, short and long paths, the 32-bit system directory of 64-bit
// Windows), each read through SystemText, so none is cut at a fixed buffer.
#pragma once

#include "base/system_string.h"
#include "framework/cstring.h"

// SystemString (base/system_string.h) as the framework's string: the text, or empty when
// the call fails.
//     SystemText([](char* b, DWORD n) { return GetSystemDirectoryA(b, n); }) -> "C:\W\system32"
template <typename Call> CString SystemText(Call call) {
    const std::string text = SystemString(call);
    return CString(text.data(), static_cast<int>(text.size()));
}
