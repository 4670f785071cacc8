// Where the build put what the tamrock tests use, as Windows paths.
#pragma once

#include <string>

namespace apptest {

// The program under test.
std::string TamrockExe();
// The 64-bit set's program: the x86_64 build of the same sources.
std::string Tamrock64Exe();
// A fixture library named odbc32.dll whose version text is version ("2.50.3904"), or
// with "none" one without a version resource.
std::string FixtureDll(const std::string& version);
// The recording ODBC installer library (odbc_recorder/odbccp32.cpp), and its x86_64 build.
std::string RecorderDll();
std::string Recorder64Dll();
// An odbccp32.dll that exports nothing.
std::string NoExportsDll();
// A file of the example setup as the build staged it (examples/), and the older or newer
// copies of its libraries that the demo puts into the system directory first.
std::string ExampleSetupFile(const std::string& name);
std::string ExampleInstalledFile(const std::string& name);
// The same older or newer copies built for x86_64 (the example setup's own 64-bit files are
// ExampleSetupFile("x64\\<name>")).
std::string ExampleInstalled64File(const std::string& name);
// The example installer that makensis built (examples/nsis).
std::string ExampleInstaller();
// The system directory, as GetSystemDirectoryA gives it.
std::string SystemDir();

} // namespace apptest
