/*
 * Builds and clears the registry state that tests work on, going straight to the Win32 ANSI
 * functions. Both writers, CreateKey and SetRawValue, pass through CreatedKey, which stops at Fail
 * when the key cannot be had, while readers report false instead. The two guard classes clean up
 * in their destructors and then look again, so a leftover fails the test that made it. Handles
 * live in ScopedRegKey for the length of one call; between calls only the root and path are kept.
 */
#include "tests/system/registry_scratch.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace test {

ScratchKey::ScratchKey(HKEY root, const std::string& parent)
    : m_root(root), m_path((parent.empty() ? "" : parent + "\\") + UniqueName("TamrockTest")) {
    CreateKey(m_root, m_path);
}

ScratchKey::~ScratchKey() {
    // A missing key is accepted here because a test may delete its own scratch key as part of what
    // it checks.
    const LONG status = RegDeleteTreeA(m_root, m_path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        ADD_FAILURE() << "scratch key " << m_path << " not removed: " << status;
    }
    EXPECT_FALSE(KeyExists(m_root, m_path)) << m_path;
}

RemovedAtEnd::RemovedAtEnd(HKEY root, std::string keyPath, std::string valueName)
    : m_root(root), m_keyPath(std::move(keyPath)), m_valueName(std::move(valueName)) {}

RemovedAtEnd::~RemovedAtEnd() {
    // With a value name only that value goes and the shared key around it stays; the whole tree is
    // deleted only when the name is empty.
    if (!m_valueName.empty()) {
        RemoveValue(m_root, m_keyPath, m_valueName);
        return;
    }
    RegDeleteTreeA(m_root, m_keyPath.c_str());
    EXPECT_FALSE(KeyExists(m_root, m_keyPath)) << "key left: " << m_keyPath;
}

namespace {

// The key, created with any missing keys above it; Fail()s in the name of helper when it
// cannot be.
ScopedRegKey CreatedKey(HKEY root, const std::string& path, const char* helper) {
    ScopedRegKey key;
    const LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) {
        Fail("%s: cannot create key %s (error %ld)", helper, path.c_str(), status);
    }
    return key;
}

} // namespace

void CreateKey(HKEY root, const std::string& path) {
    CreatedKey(root, path, "CreateKey");
}

bool KeyExists(HKEY root, const std::string& path) {
    ScopedRegKey key;
    // Any failure to open counts as absent, not just a missing key.
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

void SetRawValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                 const std::string& bytes) {
    const ScopedRegKey key = CreatedKey(root, keyPath, "SetRawValue");
    const LONG set = RegSetValueExA(key.Get(), name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<DWORD>(bytes.size()));
    if (set != ERROR_SUCCESS) {
        Fail("SetRawValue: cannot set value %s\\%s (error %ld)", keyPath.c_str(), name.c_str(),
             set);
    }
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
    // The extra byte keeps data() non-null for a value of zero bytes; with a null buffer the
    // second query would only report the size again.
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
    // Opened rather than created, so removing a value never brings its key into being.
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.Receive()) == ERROR_SUCCESS) {
        RegDeleteValueA(key.Get(), name.c_str());
    }
    EXPECT_FALSE(ReadRawValue(root, keyPath, name)) << "value left: " << keyPath << "\\" << name;
}

} // namespace test
