// Starting the process tests' child program (process_child.cpp) and reading what it
// reports.
#pragma once

#include <windows.h>

#include <string>

namespace test {

// Windows path of the child program.
std::string ProcessChildPath();

// Sets an environment variable of this process, and so of the programs it starts,
// while in scope; then its former value (or its absence) comes back.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string m_name;
    bool m_wasSet = false;
    std::string m_previous;
};

// True once path exists; false when it still does not after timeoutMs.
bool WaitForPath(const std::string& path, DWORD timeoutMs);

} // namespace test
