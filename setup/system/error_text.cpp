/*
 * Fetches the system's message for an error code, trying buffers of 256 to 65536 characters, and
 * trims it.
 */
#include "setup/system/error_text.h"

#include "setup/text/str_helpers.h"

#include <vector>

CString GetErrorText(DWORD error) {
    // FormatMessageA tells no size: the buffer grows until the text fits.
    for (DWORD size = 256; size <= 65536; size *= 4) {
        std::vector<char> buffer(size);
        // Inserts such as %1 stay as text, since no arguments are passed to fill them.
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer.data(), size, nullptr);
        if (length > 0) {
            return StrTrim(CString(buffer.data(), static_cast<int>(length)));
        }
        // Any other failure, such as an unknown code, would recur at every size.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
    }
    return CString();
}
