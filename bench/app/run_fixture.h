// What the benchmarks of whole tamrock runs set up and clear again: the system directory,
// numbered names of files and drivers, and the drivers a run registered.
#pragma once

#include <string>

namespace benchrun {

// This program's system directory (the 32-bit one on 64-bit Windows).
std::string SystemDir();
// format with i in it, e.g. Numbered("f%04d.dll", 7) -> "f0007.dll".
std::string Numbered(const char* format, int i);
// Takes the drivers Numbered(format, 0) to Numbered(format, count - 1) off the ODBC
// installer's keys again (each key and its entry in the list of drivers), in this
// program's registry view; drivers that are not there are passed over.
void RemoveDrivers(const char* format, int count);

} // namespace benchrun
