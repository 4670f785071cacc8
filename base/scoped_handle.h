// One move-only owner for every kind of Windows handle, key, module, COM pointer and C
// runtime FILE*. Header-only, so that programs which link nothing of the setup library
// (skelby, the tests' helper programs) use the same owners.
//
//     ScopedFindHandle search(FindFirstFileA(pattern, &entry));
//     if (!search.IsValid()) return 0;        // closed when search goes out of scope
//
// A traits class names the empty value and how to close one handle (true when the close
// succeeded; a close that cannot fail may return void):
//     struct Traits { using Handle = ...; static Handle Invalid(); static bool Close(Handle); };
// Where the close itself can fail the work (a FILE* written to), look at Close's result:
//     if (!out.Close()) return 0;             // fclose could not write the last bytes
#pragma once

#include <windows.h>
#include <msiquery.h>
#include <unknwn.h>
#include <winsvc.h>

#include <cstdio>
#include <type_traits>
#include <utility>

template <typename Traits> class ScopedHandle {
  public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : m_handle(handle) {}
    // Keeps the last error: the owner often goes right after the failure that a caller
    // will ask GetLastError about.
    ~ScopedHandle() {
        const DWORD error = GetLastError();
        Close();
        SetLastError(error);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : m_handle(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    Handle Get() const { return m_handle; }
    bool IsValid() const { return m_handle != Traits::Invalid(); }
    // Closes the handle now (if any); the owner is then empty. False only when a held
    // handle's close failed (the system's last error then says why).
    bool Close() {
        bool closed = true;
        if (IsValid()) {
            // A traits class whose close cannot fail may return nothing.
            if constexpr (std::is_void_v<decltype(Traits::Close(m_handle))>) {
                Traits::Close(m_handle);
            } else {
                closed = Traits::Close(m_handle);
            }
        }
        m_handle = Traits::Invalid();
        return closed;
    }
    // Closes the current handle (whatever the close's result) and takes ownership of
    // another.
    void Reset(Handle handle) {
        Close();
        m_handle = handle;
    }
    // Hands the handle over to the caller, who closes it; the owner is then empty.
    Handle Release() {
        Handle handle = m_handle;
        m_handle = Traits::Invalid();
        return handle;
    }
    // For calls that return a handle through an out-argument, such as RegOpenKeyExA:
    // closes the current handle first.
    Handle* Receive() {
        Close();
        return &m_handle;
    }

  private:
    Handle m_handle = Traits::Invalid();
};

namespace handle_traits {

// CreateFileA and friends: INVALID_HANDLE_VALUE when empty.
struct File {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle handle) { return CloseHandle(handle) != 0; }
};

// Process, thread, token, event, mutex and mapping handles: null when empty.
struct Kernel {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) { return CloseHandle(handle) != 0; }
};

struct Find {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle handle) { return FindClose(handle) != 0; }
};

struct RegistryKey {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) { return RegCloseKey(handle) == ERROR_SUCCESS; }
};

struct Module {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) { return FreeLibrary(handle) != 0; }
};

struct ServiceManager {
    using Handle = SC_HANDLE;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) { return CloseServiceHandle(handle) != 0; }
};

struct CFile {
    using Handle = FILE*;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) { return std::fclose(handle) == 0; }
};

// Windows Installer handles (sessions, records, views, databases): 0 when empty. A
// custom action closes the records it makes, never the session it is given.
struct Msi {
    using Handle = MSIHANDLE;
    static Handle Invalid() { return 0; }
    static bool Close(Handle handle) { return MsiCloseHandle(handle) == ERROR_SUCCESS; }
};

// A COM interface pointer whose reference the owner holds.
template <typename Interface> struct Com {
    using Handle = Interface*;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle handle) {
        handle->Release(); // the count it returns is for diagnostics only
        return true;
    }
};

} // namespace handle_traits

using ScopedFileHandle = ScopedHandle<handle_traits::File>;
using ScopedKernelHandle = ScopedHandle<handle_traits::Kernel>;
using ScopedFindHandle = ScopedHandle<handle_traits::Find>;
using ScopedRegKey = ScopedHandle<handle_traits::RegistryKey>;
using ScopedModule = ScopedHandle<handle_traits::Module>;
using ScopedServiceManager = ScopedHandle<handle_traits::ServiceManager>;
using ScopedStdioFile = ScopedHandle<handle_traits::CFile>;
using ScopedMsiHandle = ScopedHandle<handle_traits::Msi>;
template <typename Interface> using ScopedComPtr = ScopedHandle<handle_traits::Com<Interface>>;
