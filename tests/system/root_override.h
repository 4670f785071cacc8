// A predefined root key of this process pointed at a scratch key, so that a test can
// set up registry states that it must not make in the prefix's real keys (a machine
// without a floating-point processor, shell folders of its own).
#pragma once

#include "base/scoped_handle.h"
#include "tests/system/registry_scratch.h"

#include <windows.h>

#include <string>

namespace test {

// While in scope, root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...) means, for this
// whole process, a fresh empty ScratchKey under HKEY_CURRENT_USER\Software.
class OverriddenRootKey {
  public:
    explicit OverriddenRootKey(HKEY root);
    ~OverriddenRootKey();
    OverriddenRootKey(const OverriddenRootKey&) = delete;
    OverriddenRootKey& operator=(const OverriddenRootKey&) = delete;
    // The scratch key itself, to give the registry fixtures as their root.
    HKEY Key() const { return m_key.Get(); }
    // Sets a REG_SZ value (with its zero) below the scratch key, creating its key.
    void SetString(const std::string& keyPath, const std::string& name, const std::string& value);

  private:
    HKEY m_root;
    ScratchKey m_scratch; // removed after the override has ended and m_key is closed
    ScopedRegKey m_key;
};

} // namespace test
