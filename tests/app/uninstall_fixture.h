// For the tests of tamrock's counts and uninstalls: files of the system directory with
// shared-file counts, each put back as it was and its count removed at the end, and the
// state of a driver in the ODBC installer's registry.
#pragma once

#include "tests/app/tamrock_run.h"
#include "tests/system/registry_scratch.h"

#include <windows.h>

#include <string>

namespace apptest {

// The count of path as the registry holds it: "none", or the number in decimal ("type 1
// 3 bytes" for a value of another kind).
std::string SharedCount(const std::string& path);

// A file of the system directory (by default a new name of the 8.3 form, or a given name
// of a file the prefix has) and its count: when the object goes the file comes back as
// it was and the count is removed.
class CountedSystemFile {
  public:
    explicit CountedSystemFile(const std::string& name = UniqueShortName("dll"));
    const std::string& Name() const { return m_name; }
    const std::string& Path() const { return m_file.Path(); }
    // Puts a copy of source there; Fail()s when it cannot.
    void Install(const std::string& source) const;
    // Sets the count to count (a REG_DWORD); Fail()s when it cannot.
    void SetCount(DWORD count) const;
    std::string Count() const { return SharedCount(Path()); }

  private:
    std::string m_name;
    PrefixFileGuard m_file;
    test::RemovedAtEnd m_countAtEnd;
};

// A driver as the ODBC installer's registry has it: "absent", or its usage count and
// whether the list of drivers names it ("usage 2, listed").
std::string DriverState(const std::string& description);

} // namespace apptest
