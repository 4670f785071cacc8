/*
 * Keeps a restart request as a registry value that outlives the process writing it. Setting
 * creates the shared key on demand; taking deletes the value, and then the key once no value is
 * left.
 */
#include "custom_action/restart_mark.h"

#include "base/scoped_handle.h"
#include "setup/system/registry.h"

#include <windows.h>

namespace {

const char kMarksKey[] = "Software\\Tamrock Restart Marks";

} // namespace

int SetRestartMark(const CString& productCode) {
    ScopedRegKey marks;
    const LONG created =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMarksKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, marks.Receive(), nullptr);
    if (created != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(created));
        return 0;
    }
    return SetRegDword(marks.Get(), productCode, 1);
}

int TakeRestartMark(const CString& productCode) {
    ScopedRegKey marks;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMarksKey, 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, marks.Receive());
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    // Deleting without a query first makes test and removal one step: a missing value fails with
    // ERROR_FILE_NOT_FOUND, just as a missing key does above.
    status = RegDeleteValueA(marks.Get(), productCode);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    if (CountRegValues(marks.Get()) == 0) {
        // Closed first because Windows keeps a deleted key until its last handle is closed.
        marks.Close();
        // Windows Installer runs one installation at a time, so no other product's mark
        // can come between the count and the deletion.
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kMarksKey, KEY_WOW64_32KEY, 0);
    }
    return 1;
}
