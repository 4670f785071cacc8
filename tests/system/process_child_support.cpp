#include "tests/system/process_child_support.h"

#include "tests/harness/test_support.h"

namespace test {

std::string ProcessChildPath() {
    return WinPath(PROCESS_CHILD_EXE);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size > 0) {
        m_previous.resize(size);
        const DWORD length = GetEnvironmentVariableA(name, &m_previous[0], size);
        m_wasSet = length < size;
        m_previous.resize(m_wasSet ? length : 0);
    }
    SetEnvironmentVariableA(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    SetEnvironmentVariableA(m_name.c_str(), m_wasSet ? m_previous.c_str() : nullptr);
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
