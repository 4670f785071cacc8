/*
 * Gives the tests one way to look at either half of a 64-bit prefix from a 32-bit process, and a
 * scratch setup folder to run tamrock in. Half32 and Half64 pair a system directory with a
 * registry view, and the driver lookups take such a Half, so the same check runs on both sides. A
 * test builds a BothSetsSetup, writes one or both sets, runs it with a /LOG option, then reads
 * that log through Outline and SetLine.
 */
#include "tests/x64/x64_support.h"

#include "tests/app/app_paths.h"
#include "base/scoped_handle.h"

#include <cstring>

namespace x64test {

namespace {

// The path carries no Wow6432Node: the view flag passed with each access picks the half.
const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI";

} // namespace

Half Half32() {
    char directory[MAX_PATH] = {};
    const UINT length = GetSystemWow64DirectoryA(directory, sizeof directory);
    // Zero means the call failed, as it does on 32-bit Windows; a length of at least the buffer's
    // size is the size it would have needed, so the buffer holds no usable path.
    if (length == 0 || length >= sizeof directory) {
        test::Fail("GetSystemWow64DirectoryA failed (not 64-bit Windows?): %lu", GetLastError());
    }
    return Half{"32-bit", KEY_WOW64_32KEY, directory, IMAGE_FILE_MACHINE_I386};
}

// In a 32-bit process the plain system32 path is redirected to syswow64, so naming it here would
// make both halves the same directory.
Half Half64() {
    return Half{"64-bit", KEY_WOW64_64KEY, test::WindowsDir() + "\\Sysnative",
                IMAGE_FILE_MACHINE_AMD64};
}

WORD ImageMachine(const std::string& path) {
    const std::string bytes = test::ReadFileBytes(path);
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER) || bytes.compare(0, 2, "MZ") != 0) {
        return 0;
    }
    LONG offset = 0;
    std::memcpy(&offset, bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof offset);
    // The sign is tested before the cast, since a negative offset would turn into a huge size. The
    // signature (4 bytes) and file header (20) must fit: with an offset of 128 the file needs at
    // least 152 bytes. The explicit length 4 keeps the two zero bytes in the compared string.
    if (offset < 0 || static_cast<size_t>(offset) + 4 + sizeof(IMAGE_FILE_HEADER) > bytes.size() ||
        bytes.compare(static_cast<size_t>(offset), 4, std::string("PE\0\0", 4)) != 0) {
        return 0;
    }
    WORD machine = 0;
    // Machine is the first field of the file header, directly after the 4-byte signature.
    std::memcpy(&machine, bytes.data() + offset + 4, sizeof machine);
    return machine;
}

apptest::RegistryValue DriverValue(const Half& half, const std::string& description,
                                   const std::string& name) {
    return apptest::ReadRegistryString(HKEY_LOCAL_MACHINE,
                                       std::string(kDrivers) + "\\" + description, name, half.view);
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
    // A value that isn't a REG_DWORD, or is too big for count, also gives -1, so a count of 0
    // remains distinct from no usable count.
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
    const std::string system32 = test::WindowsDir() + "\\system32\\";
    // The comparison ignores case, and a path must go on past the prefix. With C:\windows the
    // prefix has 20 characters: C:\WINDOWS\System32\a.dll becomes C:\windows\syswow64\a.dll for
    // Half32, while the bare directory is returned unchanged.
    if (driverPath.size() > system32.size() &&
        lstrcmpiA(driverPath.substr(0, system32.size()).c_str(), system32.c_str()) == 0) {
        return half.systemDir + "\\" + driverPath.substr(system32.size());
    }
    return driverPath;
}

BothSetsSetup::BothSetsSetup() {
    // The order matters: x64 must exist before tamrock64.exe can be copied into it.
    if (!CreateDirectoryA((m_dir / "x64").c_str(), nullptr) ||
        !apptest::Copy(apptest::TamrockExe(), m_dir / "tamrock.exe") ||
        !apptest::Copy(apptest::Tamrock64Exe(), m_dir / "x64\\tamrock64.exe")) {
        test::Fail("the setup folder %s could not be made: %lu", Dir().c_str(), GetLastError());
    }
}

void BothSetsSetup::WriteSet(bool is64, const std::string& fileList, const std::string& driverList,
                             const std::vector<std::pair<std::string, std::string>>& files) const {
    // Both sets' lists lie in the top folder, told apart by the 64 in their names; only the files
    // of the 64-bit set go below x64.
    test::WriteFileBytes(m_dir / (is64 ? "ODBCFile64.dat" : "ODBCFile.dat"), fileList);
    test::WriteFileBytes(m_dir / (is64 ? "ODBCSrce64.dat" : "ODBCSrce.dat"), driverList);
    for (const auto& file : files) {
        const std::string copy = m_dir / ((is64 ? "x64\\" : "") + file.first);
        if (!apptest::Copy(file.second, copy)) {
            test::Fail("%s could not be copied to %s", file.second.c_str(), copy.c_str());
        }
    }
}

apptest::TamrockRun
BothSetsSetup::Run(const std::string& options, const std::string& ini,
                   const std::vector<std::pair<std::string, std::string>>& environment) const {
    apptest::RunOptions run;
    // Four fields parted by " | ": folder, destination (left empty), ini and options. Run("/X64")
    // gives "<folder> |  |  | /X64".
    run.tail = Dir() + " |  | " + ini + " | " + options;
    run.currentDir = Dir();
    run.environment = environment;
    return apptest::RunTamrock(m_dir / "tamrock.exe", run);
}

std::string Outline(const std::string& logPath) {
    std::string outline;
    for (const std::string& text : apptest::ReadLogLines(logPath)) {
        const apptest::LogLine line = apptest::ParseLogLine(text);
        // The item must be the whole detail or end at "; ", so a longer value that merely begins
        // the same isn't marked. The closing "set" line starts with program= and therefore stays
        // unmarked.
        const bool marked =
            line.detail == "set=64-bit" || line.detail.rfind("set=64-bit; ", 0) == 0;
        outline += (marked ? "64-bit " : "") + line.kind + "\t" + line.subject + "\t" +
                   line.outcome + "\n";
    }
    return outline;
}

apptest::LogLine SetLine(const std::string& logPath) {
    for (const std::string& text : apptest::ReadLogLines(logPath)) {
        const apptest::LogLine line = apptest::ParseLogLine(text);
        if (line.kind == "set") {
            return line;
        }
    }
    return apptest::LogLine();
}

} // namespace x64test
