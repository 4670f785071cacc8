#include "tests/system/registry_scratch.h"

#include "base/scoped_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

namespace test {

std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    return prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

ScratchKey::ScratchKey(HKEY root, const std::string& parent)
    : m_root(root), m_path((parent.empty() ? "" : parent + "\\") + UniqueName("TamrockTest")) {
    CreateKey(m_root, m_path);
}

ScratchKey::~ScratchKey() {
    const LONG status = RegDeleteTreeA(m_root, m_path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        ADD_FAILURE() << "scratch key " << m_path << " not removed: " << status;
    }
    EXPECT_FALSE(KeyExists(m_root, m_path)) << m_path;
}

RemovedAtEnd::RemovedAtEnd(HKEY root, std::string keyPath, std::string valueName)
    : m_root(root), m_keyPath(std::move(keyPath)), m_valueName(std::move(valueName)) {}

RemovedAtEnd::~RemovedAtEnd() {
    if (!m_valueName.empty()) {
        RemoveValue(m_root, m_keyPath, m_valueName);
        return;
    }
    RegDeleteTreeA(m_root, m_keyPath.c_str());
    EXPECT_FALSE(KeyExists(m_root, m_keyPath)) << "key left: " << m_keyPath;
}

void CreateKey(HKEY root, const std::string& path) {
    ScopedRegKey key;
    const LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create key " << path;
}

bool KeyExists(HKEY root, const std::string& path) {
    ScopedRegKey key;
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

void SetRawValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                 const std::string& bytes) {
    ScopedRegKey key;
    ASSERT_EQ(RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS)
        << "cannot create key " << keyPath;
    ASSERT_EQ(RegSetValueExA(key.Get(), name.c_str(), 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << "cannot set value " << keyPath << "\\" << name;
}

bool ReadRawValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD* type,
                  std::string* bytes) {
    ScopedRegKey key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    DWORD valueType = 0;
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &valueType, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    std::vector<BYTE> data(size + 1);
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &valueType, data.data(), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type) {
        *type = valueType;
    }
    if (bytes) {
        bytes->assign(reinterpret_cast<const char*>(data.data()), size);
    }
    return true;
}

void RemoveValue(HKEY root, const std::string& keyPath, const std::string& name) {
    ScopedRegKey key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.Receive()) == ERROR_SUCCESS) {
        RegDeleteValueA(key.Get(), name.c_str());
    }
    EXPECT_FALSE(ReadRawValue(root, keyPath, name)) << "value left: " << keyPath << "\\" << name;
}

} // namespace test
