/*
 * Redirects a predefined root to a scratch key and undoes that on destruction, reporting a failed
 * set-up as a test failure.
 */
#include "tests/system/root_override.h"

#include <gtest/gtest.h>

namespace test {

OverriddenRootKey::OverriddenRootKey(HKEY root) : m_root(root) {
    // Opened before the override starts, so that the scratch path is still found under the real
    // root when HKEY_CURRENT_USER itself is redirected.
    const LONG opened = RegOpenKeyExA(m_scratch.Root(), m_scratch.Path().c_str(), 0, KEY_ALL_ACCESS,
                                      m_key.Receive());
    if (opened != ERROR_SUCCESS) {
        ADD_FAILURE() << "scratch key not opened: " << m_scratch.Path() << " error " << opened;
        return;
    }
    const LONG overridden = RegOverridePredefKey(root, m_key.Get());
    if (overridden != ERROR_SUCCESS) {
        ADD_FAILURE() << "root key not overridden, error " << overridden;
    }
}

OverriddenRootKey::~OverriddenRootKey() {
    RegOverridePredefKey(m_root, nullptr);
    m_key.Close();
}

void OverriddenRootKey::SetString(const std::string& keyPath, const std::string& name,
                                  const std::string& value) {
    // The zero is added by hand because the string's own size leaves out the terminator that
    // REG_SZ data should include.
    SetRawValue(Key(), keyPath, name, REG_SZ, value + '\0');
}

} // namespace test
