// Registry fixtures for the system tests: a scratch key of each test's own, removed
// with everything below it, and raw reads and writes that bypass the library under
// test. Every helper that cannot make its fixture fails the running test (test::Fail).
#pragma once

#include <windows.h>

#include <string>

namespace test {

// A fresh key "<parent>\<UniqueName("TamrockTest")>" below root, removed (with its subkeys)
// when the object goes. An empty parent puts it directly below the root.
class ScratchKey {
  public:
    explicit ScratchKey(HKEY root = HKEY_CURRENT_USER, const std::string& parent = "Software");
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    HKEY Root() const { return m_root; }
    // The key's path below the root.
    const std::string& Path() const { return m_path; }
    // Path of name below the key.
    std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

  private:
    HKEY m_root;
    std::string m_path;
};

// For a test's own key or value below a key that others share (an Uninstall entry, a
// SharedDLLs count, a font's record): removed when the object goes, whether or not it
// is there by then. An empty value name stands for the key with its subkeys.
class RemovedAtEnd {
  public:
    RemovedAtEnd(HKEY root, std::string keyPath, std::string valueName = "");
    ~RemovedAtEnd();
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

  private:
    HKEY m_root;
    std::string m_keyPath;
    std::string m_valueName;
};

// Creates path below root with any missing keys above it.
void CreateKey(HKEY root, const std::string& path);
bool KeyExists(HKEY root, const std::string& path);
// Sets a value of any type with exactly these bytes (no zero added).
void SetRawValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                 const std::string& bytes);
// Whether the value exists, and its type and bytes.
bool ReadRawValue(HKEY root, const std::string& keyPath, const std::string& name,
                  DWORD* type = nullptr, std::string* bytes = nullptr);
// Deletes the value if it is there; a value that stays fails the test.
void RemoveValue(HKEY root, const std::string& keyPath, const std::string& name);

} // namespace test
