#include "tests/x64/x64_support.h"

#include "base/scoped_handle.h"

#include <cstring>

namespace x64test {

namespace {

const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI";

std::string WindowsDir() {
    char directory[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        test::Fail("GetWindowsDirectoryA failed: %lu", GetLastError());
    }
    return directory;
}

} // namespace

Half Half32() {
    char directory[MAX_PATH] = {};
    const UINT length = GetSystemWow64DirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        test::Fail("GetSystemWow64DirectoryA failed (not 64-bit Windows?): %lu", GetLastError());
    }
    return Half{"32-bit", KEY_WOW64_32KEY, directory, IMAGE_FILE_MACHINE_I386};
}

Half Half64() {
    return Half{"64-bit", KEY_WOW64_64KEY, WindowsDir() + "\\Sysnative", IMAGE_FILE_MACHINE_AMD64};
}

WORD ImageMachine(const std::string& path) {
    const std::string bytes = test::ReadFileBytes(path);
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER) || bytes.compare(0, 2, "MZ") != 0) {
        return 0;
    }
    LONG offset = 0;
    std::memcpy(&offset, bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof offset);
    if (offset < 0 || static_cast<size_t>(offset) + 4 + sizeof(IMAGE_FILE_HEADER) > bytes.size() ||
        bytes.compare(static_cast<size_t>(offset), 4, std::string("PE\0\0", 4)) != 0) {
        return 0;
    }
    WORD machine = 0;
    std::memcpy(&machine, bytes.data() + offset + 4, sizeof machine);
    return machine;
}

apptest::RegistryValue DriverValue(const Half& half, const std::string& description,
                                   const std::string& name) {
    return apptest::ReadRegistryString(HKEY_LOCAL_MACHINE,
                                       std::string(kDrivers) + "\\" + description, name,
                                       half.view);
}

long DriverUsageCount(const Half& half, const std::string& description) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kDrivers) + "\\" + description).c_str(), 0,
                      KEY_QUERY_VALUE | half.view, key.Receive()) != ERROR_SUCCESS) {
        return -1;
    }
    DWORD type = 0;
    DWORD count = 0;
    DWORD size = sizeof count;
    if (RegQueryValueExA(key.Get(), "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(&count),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return -1;
    }
    return static_cast<long>(count);
}

bool DriverListed(const Half& half, const std::string& description) {
    const apptest::RegistryValue entry = apptest::ReadRegistryString(
        HKEY_LOCAL_MACHINE, std::string(kDrivers) + "\\ODBC Drivers", description, half.view);
    return entry.found && entry.value == "Installed";
}

std::string FileOfHalf(const Half& half, const std::string& driverPath) {
    const std::string system32 = WindowsDir() + "\\system32\\";
    if (driverPath.size() > system32.size() &&
        lstrcmpiA(driverPath.substr(0, system32.size()).c_str(), system32.c_str()) == 0) {
        return half.systemDir + "\\" + driverPath.substr(system32.size());
    }
    return driverPath;
}

} // namespace x64test
