/*
 * Reads shared-file counts and ODBC driver entries straight from the HKEY_LOCAL_MACHINE registry
 * and turns them into short strings, so that a test can compare a whole state, odd ones included,
 * in one expectation.
 */
#include "tests/app/uninstall_fixture.h"

#include "setup/system/shared_counts_uninstall.h"

namespace apptest {

std::string SharedCount(const std::string& path) {
    DWORD type = 0;
    std::string bytes;
    if (!test::ReadRawValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, path, &type, &bytes)) {
        return "none";
    }
    // The size check also keeps the four-byte copy below from leaving part of count unset.
    if (type != REG_DWORD || bytes.size() != 4) {
        return "type " + std::to_string(type) + " " + std::to_string(bytes.size()) + " bytes";
    }
    DWORD count = 0;
    bytes.copy(reinterpret_cast<char*>(&count), 4);
    return std::to_string(count);
}

// m_countAtEnd needs the path from m_file, so m_file must stay declared before it; destruction
// runs in reverse, the count first and then the file.
CountedSystemFile::CountedSystemFile(const std::string& name)
    : m_name(name), m_file(name), m_countAtEnd(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, m_file.Path()) {
}

void CountedSystemFile::Install(const std::string& source) const {
    if (!m_file.Install(source)) {
        test::Fail("cannot put %s in place of %s (error %lu)", source.c_str(), Path().c_str(),
                   GetLastError());
    }
}

void CountedSystemFile::SetCount(DWORD count) const {
    test::SetRawValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, Path(), REG_DWORD,
                      std::string(reinterpret_cast<const char*>(&count), 4));
}

std::string DriverState(const std::string& description) {
    const std::string drivers = "Software\\ODBC\\ODBCINST.INI";
    const std::string key = drivers + "\\" + description;
    // The list entry and the driver's own key are separate, so either can exist without the other.
    const bool listed =
        test::ReadRawValue(HKEY_LOCAL_MACHINE, drivers + "\\ODBC Drivers", description);
    if (!test::KeyExists(HKEY_LOCAL_MACHINE, key)) {
        return listed ? "no key, listed" : "absent";
    }
    DWORD type = 0;
    std::string bytes;
    std::string usage = "none";
    // A missing UsageCount, or one not four bytes long, leaves "none", giving for example "usage
    // none, listed".
    if (test::ReadRawValue(HKEY_LOCAL_MACHINE, key, "UsageCount", &type, &bytes) &&
        bytes.size() == 4) {
        DWORD count = 0;
        bytes.copy(reinterpret_cast<char*>(&count), 4);
        usage = std::to_string(count);
    }
    return "usage " + usage + (listed ? ", listed" : ", not listed");
}

} // namespace apptest
