#include "custom_action/installer_session.h"

#include "base/scoped_handle.h"

#include <msi.h>

#include <vector>

int GetSessionProperty(MSIHANDLE session, const char* name, CString& value) {
    // An empty buffer asks for the size, which excludes the terminating zero.
    char probe[1] = {};
    DWORD size = 0;
    UINT result = MsiGetPropertyA(session, name, probe, &size);
    if (result == ERROR_SUCCESS) {
        value.Empty();
        return 1;
    }
    // The text can grow between the two calls only in another thread's hands; one more
    // round covers that, a property that keeps growing is refused.
    for (int round = 0; round < 2 && result == ERROR_MORE_DATA; ++round) {
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        size = static_cast<DWORD>(buffer.size());
        result = MsiGetPropertyA(session, name, buffer.data(), &size);
        if (result == ERROR_SUCCESS) {
            value.SetString(buffer.data(), static_cast<int>(size));
            return 1;
        }
    }
    SetLastError(result);
    return 0;
}

int LogToInstaller(MSIHANDLE session, const CString& text) {
    // The text goes into field 1 and the template "[1]" into field 0, so that brackets
    // of a path or a command line are written as they are rather than formatted.
    ScopedMsiHandle record(MsiCreateRecord(1));
    if (!record.IsValid() || MsiRecordSetStringA(record.Get(), 0, "[1]") != ERROR_SUCCESS ||
        MsiRecordSetStringA(record.Get(), 1, text) != ERROR_SUCCESS) {
        return 0;
    }
    return MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.Get()) >= 0;
}
