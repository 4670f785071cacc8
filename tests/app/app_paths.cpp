/*
 * Joins path macros set outside this code, converted by test::WinPath, with the names callers
 * pass, and asks Windows for the system directory; nothing here checks that a path exists.
 */
#include "tests/app/app_paths.h"

#include "tests/harness/test_support.h"

#include <windows.h>

namespace apptest {

std::string TamrockExe() {
    return test::WinPath(TAMROCK_EXE);
}

std::string Tamrock64Exe() {
    return test::WinPath(TAMROCK64_EXE);
}

std::string FixtureDll(const std::string& version) {
    return test::WinPath(APP_FIXTURE_DIR) + "\\" + version + "\\odbc32.dll";
}

std::string RecorderDll() {
    return test::WinPath(ODBC_RECORDER_DLL);
}

std::string Recorder64Dll() {
    return test::WinPath(ODBC_RECORDER64_DLL);
}

std::string NoExportsDll() {
    return test::WinPath(ODBC_NO_EXPORTS_DLL);
}

std::string ExampleSetupFile(const std::string& name) {
    return test::WinPath(EXAMPLE_SETUP_DIR) + "\\" + name;
}

std::string ExampleInstalledFile(const std::string& name) {
    return test::WinPath(EXAMPLE_INSTALLED_DIR) + "\\" + name;
}

std::string ExampleInstalled64File(const std::string& name) {
    return test::WinPath(X64_EXAMPLE_INSTALLED_DIR) + "\\" + name;
}

std::string ExampleInstaller() {
    return test::WinPath(EXAMPLE_INSTALLER);
}

std::string SystemDir() {
    // Given no buffer, the call returns the size needed with the terminating NUL: 20 for
    // C:\Windows\System32.
    const UINT needed = GetSystemDirectoryA(nullptr, 0);
    std::string directory(needed, '\0');
    const UINT length = GetSystemDirectoryA(&directory[0], needed);
    // Success returns the length without the NUL, 19 against 20, so the resize drops it; if both
    // calls return 0, the result is empty.
    directory.resize(length < needed ? length : 0);
    return directory;
}

} // namespace apptest
