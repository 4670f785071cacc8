// Starting the process tests' child program (process_child.cpp) and reading what it
// reports.
#pragma once

#include <windows.h>

#include <string>

namespace test {

// Windows path of the child program.
std::string ProcessChildPath();

// True once path exists; false when it still does not after timeoutMs.
bool WaitForPath(const std::string& path, DWORD timeoutMs);

} // namespace test
