/*
 * Locates the child program and polls for files it writes; the unsigned tick subtraction stays
 * right when GetTickCount wraps around to zero.
 */
#include "tests/system/process_child_support.h"

#include "tests/harness/test_support.h"

namespace test {

std::string ProcessChildPath() {
    return WinPath(PROCESS_CHILD_EXE);
}

bool WaitForPath(const std::string& path, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!PathExists(path)) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

} // namespace test
