// What the tests of the 64-bit set share: the two halves of a 64-bit prefix as a 32-bit
// test program reaches them (each system directory, each view of the registry), what a
// file is built for, and the ODBC installer's list of drivers in each view.
#pragma once

#include "tests/app/tamrock_run.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace x64test {

// One bitness's half of 64-bit Windows.
struct Half {
    const char* name;      // "32-bit" or "64-bit", for failure messages
    REGSAM view;           // KEY_WOW64_32KEY or KEY_WOW64_64KEY
    std::string systemDir; // C:\windows\syswow64, or C:\windows\Sysnative (the native
                           // system32, which a 32-bit program reaches under that name)
    WORD machine;          // IMAGE_FILE_MACHINE_I386 or IMAGE_FILE_MACHINE_AMD64
};
Half Half32();
Half Half64();

// The machine field of a PE image's file header; 0 when the file is none (or missing).
WORD ImageMachine(const std::string& path);

// A value of the driver's key under HKLM\Software\ODBC\ODBCINST.INI in half's view.
apptest::RegistryValue DriverValue(const Half& half, const std::string& description,
                                   const std::string& name);
// The driver's UsageCount in half's view; -1 when the key or the value is missing.
long DriverUsageCount(const Half& half, const std::string& description);
// True when "ODBC Drivers" of half's view lists the driver as installed.
bool DriverListed(const Half& half, const std::string& description);
// The file that a Driver value of half's view names, as this process reaches it:
// "C:\windows\system32\x.dll" is half.systemDir + "\x.dll" (each half has its own
// system32); any other path is itself.
std::string FileOfHalf(const Half& half, const std::string& driverPath);

// A scratch setup folder of both sets: tamrock.exe with the 32-bit lists and files, the
// 64-bit lists beside it, x64\tamrock64.exe and the 64-bit files in x64.
class BothSetsSetup {
  public:
    BothSetsSetup();
    const std::string& Dir() const { return m_dir.Path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    // The lists of one set (the bytes of ODBCFile(64).dat and ODBCSrce(64).dat) and a
    // copy of each of its files: {name in the setup, file to copy}.
    void WriteSet(bool is64, const std::string& fileList, const std::string& driverList,
                  const std::vector<std::pair<std::string, std::string>>& files) const;
    // tamrock.exe started in the folder with "<folder> |  | <ini> | <options>", with the
    // variables added to its environment (which the 64-bit set's program inherits).
    apptest::TamrockRun
    Run(const std::string& options, const std::string& ini = "",
        const std::vector<std::pair<std::string, std::string>>& environment = {}) const;

  private:
    test::TempDir m_dir;
};

// The log's lines as "kind<TAB>subject<TAB>outcome", each line of the 64-bit set (its
// detail starting with the item set=64-bit) with "64-bit " before it, joined by "\n":
// a whole run's order at a glance.
std::string Outline(const std::string& logPath);
// The log line of the 64-bit set's end (kind "set"); its kind is empty when there is none.
apptest::LogLine SetLine(const std::string& logPath);

} // namespace x64test
