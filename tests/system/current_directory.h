// The current directory of this process, changed for the length of a scope.
#pragma once

#include "framework/cstring.h"
#include "setup/paths/directories.h"

#include <windows.h>

#include <string>

namespace test {

// Makes directory current while in scope; the previous one is current again after it.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::string& directory) : m_previous(GetCurrentDir()) {
        SetCurrentDirectoryA(directory.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(m_previous); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    CString m_previous;
};

} // namespace test
