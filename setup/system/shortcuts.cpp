#include "setup/system/shortcuts.h"

#include "setup/paths/path_checks.h"
#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"
#include "setup/text/str_helpers.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <vector>

namespace {

// COM for the calling thread while in scope. Uninitialised only when this call's
// initialisation counted, so a thread that runs COM in another mode keeps it.
class ComForThread {
  public:
    ComForThread() : m_initialised(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComForThread() {
        if (m_initialised) {
            CoUninitialize();
        }
    }
    ComForThread(const ComForThread&) = delete;
    ComForThread& operator=(const ComForThread&) = delete;

  private:
    bool m_initialised;
};

// The first failure of a run of steps.
class Outcome {
  public:
    void Note(HRESULT result) {
        if (FAILED(result) && SUCCEEDED(m_first)) {
            m_first = result;
        }
    }
    HRESULT First() const { return m_first; }

  private:
    HRESULT m_first = S_OK;
};

// The shortcut path as the wide text IPersistFile::Save takes; empty when it does not
// fit in MAX_PATH characters with its zero.
std::vector<wchar_t> WidePath(const CString& path) {
    const int size = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (size <= 0 || size > MAX_PATH) {
        return std::vector<wchar_t>();
    }
    std::vector<wchar_t> wide(static_cast<size_t>(size));
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), size) != size) {
        return std::vector<wchar_t>();
    }
    return wide;
}

HRESULT WriteShortcut(const CString& linkPath, const CString& name, const CString& commandLine,
                      const CString& workingFolder) {
    ScopedComPtr<IShellLinkA> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkA, reinterpret_cast<void**>(link.Receive()));
    if (FAILED(result)) {
        link.Release(); // whatever a failed call left there is no reference of ours
        return result;
    }
    // Declared after link, so released before it.
    ScopedComPtr<IPersistFile> file;
    result = link.Get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()));
    if (FAILED(result)) {
        file.Release();
        return result;
    }

    // 0x95 is the bullet of code page 1252, which no path holds.
    const CString separator('\x95');
    const CString arguments = StrAfter(commandLine, separator);
    const CString program = StrBefore(commandLine, separator);
    Outcome outcome;
    outcome.Note(link.Get()->SetDescription(name));
    outcome.Note(link.Get()->SetWorkingDirectory(workingFolder));
    outcome.Note(link.Get()->SetArguments(arguments));
    outcome.Note(link.Get()->SetPath(program));
    if (StrContains(program, ".exe", kIgnoreCase)) {
        outcome.Note(link.Get()->SetIconLocation(program, 0));
    }
    const std::vector<wchar_t> widePath = WidePath(linkPath);
    if (widePath.empty()) {
        outcome.Note(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    } else {
        outcome.Note(file.Get()->Save(widePath.data(), TRUE));
    }
    return outcome.First();
}

// The last error that stands for a failure: the Windows error a result carries, else
// the result itself, which FormatMessage knows for the system's own results.
DWORD LastErrorOf(HRESULT result) {
    return HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                      : static_cast<DWORD>(result);
}

} // namespace

int CreateShortcut(CString folder, CString name, CString commandLine, CString workingFolder) {
    // The file is folder\name.LNK and nothing else: a name that climbs out of the folder
    // or names a drive or stream, a device, or holds a zero byte (the system would end
    // the path there, without ".LNK") is refused.
    if (!StaysInsideDirectory(name) || NamesDevice(name) || StrHoldsZeroByte(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    HRESULT result = S_OK;
    {
        const ComForThread com;
        result = WriteShortcut(JoinPath(folder, name) + ".LNK", name, commandLine, workingFolder);
    } // COM is left before the reason is set, so that nothing of its ending overwrites it
    if (FAILED(result)) {
        SetLastError(LastErrorOf(result));
        return 0;
    }
    return 1;
}
