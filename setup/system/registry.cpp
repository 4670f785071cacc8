#include "setup/system/registry.h"

#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"
#include "setup/text/str_helpers.h"

#include <iterator>
#include <new>

namespace {

struct RootKeyName {
    HKEY key;
    const char* name;
};

// In the order in which names are tested.
const RootKeyName kRootKeys[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
};

// 1 for ERROR_SUCCESS; otherwise 0, with the registry's error code kept as the last
// error for a caller that wants the reason.
int Succeeded(LONG status) {
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    return 1;
}

// A key opened or created below a root key. A path that addresses the root itself may
// give back the predefined handle, which is the system's and not closed here.
class OpenedKey {
  public:
    OpenedKey(HKEY rootKey, const CString& keyPath, bool create) {
        HKEY key = nullptr;
        m_status = create ? RegCreateKeyExA(rootKey, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr)
                          : RegOpenKeyExA(rootKey, keyPath, 0, KEY_ALL_ACCESS, &key);
        if (m_status != ERROR_SUCCESS) {
            key = nullptr;
        }
        m_key = key;
        if (key != rootKey) {
            m_owner.Reset(key);
        }
    }
    bool IsOpen() const { return m_key != nullptr; }
    HKEY Get() const { return m_key; }
    // 0, with the reason the open failed kept as the last error.
    int ReportFailure() const { return Succeeded(m_status); }

  private:
    ScopedRegKey m_owner;
    HKEY m_key = nullptr;
    LONG m_status = ERROR_SUCCESS;
};

// Reads a value's data into a buffer of REG_VALUE_CAPACITY bytes and one more, so that
// text of exactly that length still ends with a zero. false on failure (reason kept).
bool QueryValue(HKEY key, const CString& valueName, DWORD& type,
                BYTE (&data)[REG_VALUE_CAPACITY + 1], DWORD& size) {
    size = REG_VALUE_CAPACITY;
    type = REG_NONE;
    return Succeeded(RegQueryValueExA(key, valueName, nullptr, &type, data, &size)) != 0;
}

// Enumerates names (subkeys or values, by enumerate) until the first failure; calls
// take for each name. The status that ended the listing is kept as the last error.
template <typename Enumerate, typename Take> void EnumNames(Enumerate enumerate, Take take) {
    for (DWORD index = 0;; ++index) {
        char name[REG_NAME_CAPACITY];
        DWORD capacity = REG_NAME_CAPACITY;
        const LONG status = enumerate(index, name, &capacity);
        if (status != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(status));
            return;
        }
        take(CString(name, static_cast<int>(capacity)));
    }
}

} // namespace

int ParseRootKeyName(HKEY& rootKey, CString name) {
    rootKey = nullptr;
    name = StrTrim(name);
    for (const RootKeyName& root : kRootKeys) {
        if (name == root.name) {
            rootKey = root.key;
            break;
        }
    }
    return rootKey != nullptr ? 1 : 0;
}

int GetRootKeyName(HKEY rootKey, CString& name) {
    name.Empty();
    for (const RootKeyName& root : kRootKeys) {
        if (rootKey == root.key) {
            name = root.name;
            break;
        }
    }
    return name.IsEmpty() ? 0 : 1;
}

CString ReadRegString(HKEY rootKey, CString valuePath) {
    const OpenedKey key(rootKey, GetDirectoryPart(valuePath), false);
    if (!key.IsOpen()) {
        key.ReportFailure();
        return CString();
    }
    return QueryRegString(key.Get(), GetFileNamePart(valuePath));
}

int WriteRegString(HKEY rootKey, CString valuePath, CString data) {
    const OpenedKey key(rootKey, GetDirectoryPart(valuePath), true);
    if (!key.IsOpen()) {
        return key.ReportFailure();
    }
    return SetRegString(key.Get(), GetFileNamePart(valuePath), data);
}

int DeleteRegValue(HKEY rootKey, CString valuePath) {
    const OpenedKey key(rootKey, GetDirectoryPart(valuePath), false);
    if (!key.IsOpen()) {
        return key.ReportFailure();
    }
    return Succeeded(RegDeleteValueA(key.Get(), GetFileNamePart(valuePath)));
}

int DeleteRegKey(HKEY rootKey, CString keyPath, int withSubkeys) {
    if (keyPath.Find('\0') >= 0) {
        // The registry ends the path at the zero byte: it would name another key, and
        // emptying it would find the same subkeys under every path made from it.
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    const CString name = GetFileNamePart(keyPath);
    if (name.IsEmpty()) {
        // "" or "Software\": no key of its own is named, and deleting with an empty name
        // (or the subkeys of what stands before the backslash) would hit another key.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int platform = GetPlatformId();
    if (platform == VER_PLATFORM_WIN32_WINDOWS && !withSubkeys) {
        // The Windows 95 family deletes a key with all its subkeys: refuse one that has any.
        DWORD subkeys = 0;
        {
            const OpenedKey key(rootKey, keyPath, false);
            char keyClass[REG_VALUE_CAPACITY + 1];
            DWORD classCapacity = REG_VALUE_CAPACITY;
            RegQueryInfoKeyA(key.Get(), keyClass, &classCapacity, nullptr, &subkeys, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        if (subkeys != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    } else if (platform == VER_PLATFORM_WIN32_NT && withSubkeys) {
        // Windows NT deletes only a key without subkeys: empty it depth first.
        CStringArray subkeys;
        {
            const OpenedKey key(rootKey, keyPath, false);
            EnumRegSubkeys(key.Get(), subkeys);
        }
        for (int i = 0; i < subkeys.GetSize(); ++i) {
            if (StrTrim(subkeys[i]).IsEmpty()) {
                continue;
            }
            // Only a path that still names this very subkey: JoinPath trims and collapses,
            // and the path it makes of an altered name or key path may name another key.
            const CString subkeyPath = JoinPath(keyPath, subkeys[i]);
            if (subkeyPath == keyPath + "\\" + subkeys[i]) {
                DeleteRegKey(rootKey, subkeyPath, 1);
            }
        }
    }
    const OpenedKey parent(rootKey, GetDirectoryPart(keyPath), false);
    if (!parent.IsOpen()) {
        return parent.ReportFailure();
    }
    return Succeeded(RegDeleteKeyA(parent.Get(), name));
}

CString QueryRegString(HKEY key, CString valueName) {
    BYTE data[REG_VALUE_CAPACITY + 1];
    DWORD type;
    DWORD size;
    if (!QueryValue(key, valueName, type, data, size)) {
        return CString();
    }
    data[size] = 0; // text that was stored without its zero
    return StrTrim(reinterpret_cast<const char*>(data));
}

int QueryRegDword(HKEY key, CString valueName, DWORD& number) {
    BYTE data[REG_VALUE_CAPACITY + 1];
    DWORD type;
    DWORD size;
    if (!QueryValue(key, valueName, type, data, size)) {
        return 0;
    }
    if ((type != REG_DWORD && type != REG_BINARY) || size != 4) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    number = data[0] | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
             (static_cast<DWORD>(data[3]) << 24);
    return 1;
}

CString QueryRegWideString(HKEY key, CString valueName) {
    BYTE data[REG_VALUE_CAPACITY + 1];
    DWORD type;
    DWORD size;
    CString text;
    if (QueryValue(key, valueName, type, data, size)) {
        for (DWORD offset = 0; offset < size; offset += 2) {
            text += static_cast<char>(data[offset]);
        }
    }
    return text;
}

namespace {

int QueryMultiStringData(HKEY key, const wchar_t* valueName, std::vector<wchar_t>& data) {
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (!Succeeded(RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size))) {
            return 0;
        }
        if (type != REG_MULTI_SZ) {
            SetLastError(ERROR_INVALID_DATATYPE);
            return 0;
        }
        data.resize(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LONG status = RegQueryValueExW(key, valueName, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
        if (status != ERROR_MORE_DATA) { // else the value grew in between: size it again
            data.resize(size / sizeof(wchar_t));
            return Succeeded(status);
        }
    }
}

} // namespace

int QueryRegMultiString(HKEY key, const wchar_t* valueName, std::vector<std::wstring>& strings) {
    strings.clear();
    try {
        std::vector<wchar_t> data;
        if (!QueryMultiStringData(key, valueName, data)) {
            return 0;
        }
        size_t start = 0;
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == L'\0') {
                strings.emplace_back(data.data() + start, i - start);
                start = i + 1;
            }
        }
        if (start < data.size()) {
            strings.emplace_back(data.data() + start, data.size() - start);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        strings.clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

int SetRegMultiString(HKEY key, const wchar_t* valueName,
                      const std::vector<std::wstring>& strings) {
    try {
        std::wstring data;
        for (const std::wstring& string : strings) {
            data += string;
            data += L'\0';
        }
        data += L'\0';
        return Succeeded(RegSetValueExW(key, valueName, 0, REG_MULTI_SZ,
                                        reinterpret_cast<const BYTE*>(data.data()),
                                        static_cast<DWORD>(data.size() * sizeof(wchar_t))));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

int SetRegString(HKEY key, CString valueName, CString data) {
    return Succeeded(RegSetValueExA(key, valueName, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(static_cast<const char*>(data)),
                                    static_cast<DWORD>(data.GetLength()) + 1));
}

int SetRegDword(HKEY key, CString valueName, DWORD number) {
    const BYTE data[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
    return Succeeded(RegSetValueExA(key, valueName, 0, REG_DWORD, data, sizeof data));
}

void EnumRegSubkeys(HKEY key, CStringArray& names) {
    names.RemoveAll();
    EnumNames(
        [key](DWORD index, char* name, DWORD* capacity) {
            return RegEnumKeyExA(key, index, name, capacity, nullptr, nullptr, nullptr, nullptr);
        },
        [&names](const CString& name) { names.Add(name); });
}

void EnumRegValueNames(HKEY key, CStringArray& names) {
    names.RemoveAll();
    EnumNames(
        [key](DWORD index, char* name, DWORD* capacity) {
            return RegEnumValueA(key, index, name, capacity, nullptr, nullptr, nullptr, nullptr);
        },
        [&names](const CString& name) { names.Add(name); });
}

int CountRegValues(HKEY key) {
    int count = 0;
    EnumNames(
        [key](DWORD index, char* name, DWORD* capacity) {
            return RegEnumValueA(key, index, name, capacity, nullptr, nullptr, nullptr, nullptr);
        },
        [&count](const CString&) { ++count; });
    return count;
}
