/*
 * Gives the tests their surroundings and clears them away again: files and directories,
 * environment variables, the current directory, child processes and message boxes. What is changed
 * for a test is held by an object whose destructor restores or removes it, so it is undone even
 * when a test ends by an exception. Set-up that cannot be done mostly ends in Fail(), which
 * throws; a program that does not start and a file that cannot be read are reported through the
 * return value instead. Message boxes are answered from a second thread, because the thread that
 * opens one is blocked until it closes.
 */
#include "tests/harness/test_support.h"

#include <cstdarg>
#include "base/scoped_handle.h"

#include <cstdio>

namespace test {

void Fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // The first pass only measures the text. It uses up the argument list, so va_start is needed
    // again before the second pass writes. A format error gives a negative length and so an empty
    // message.
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    va_start(arguments, format);
    std::vsnprintf(&message[0], message.size() + 1, format, arguments);
    va_end(arguments);
    throw Failure(message);
}

// Wine maps drive Z: to the Unix root by default, so "/tmp/a" becomes "Z:\tmp\a".
std::string WinPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

TempDir::TempDir(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    std::string root = base;
    if (root.empty()) {
        char temp[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathA(sizeof temp, temp);
        // On success the length leaves out the closing zero; when the buffer is too small it is
        // the size needed. A value of sizeof temp or more therefore means that nothing usable was
        // written.
        if (length == 0 || length >= sizeof temp) {
            Fail("TempDir: no temporary directory (error %lu)", GetLastError());
        }
        root = temp;
    }
    if (root.back() != '\\') {
        root += '\\';
    }
    // Names already taken are skipped; any other failure repeats for every name.
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        char name[16];
        // The mask keeps 28 bits, which are seven hex digits, so with the T a name has eight
        // characters. The counter gives each attempt another number even within one clock tick.
        std::snprintf(name, sizeof name, "T%07lX",
                      (GetCurrentProcessId() * 4096 + GetTickCount() + counter++) & 0xFFFFFFF);
        m_path = root + name;
        if (CreateDirectoryA(m_path.c_str(), nullptr)) {
            return;
        }
    }
    Fail("TempDir: no directory made in %s after %d names (error %lu)", root.c_str(), kTries,
         GetLastError());
}

TempDir::~TempDir() {
    RemoveTree(m_path);
}

std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    char numbers[64];
    // The process id separates programs running at the same time, the counter separates calls made
    // within the same tick.
    std::snprintf(numbers, sizeof numbers, "-%lx-%lx-%u", GetCurrentProcessId(), GetTickCount(),
                  counter++);
    return prefix + numbers;
}

namespace {

// The variable's value; false when it is not set.
bool ReadEnvironment(const std::string& name, std::string& value) {
    value.clear();
    // A size of 0 means that the variable is not set. One set to an empty text still needs 1 for
    // the zero, so it enters the loop and is reported as set.
    DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0); // with room for the zero
    while (size > 0) {
        value.assign(size, '\0');
        const DWORD length = GetEnvironmentVariableA(name.c_str(), &value[0], size);
        if (length < size) {
            value.resize(length);
            return true;
        }
        size = length; // grew meanwhile
    }
    return false;
}

// The current directory; Fail()s when it cannot be read.
std::string CurrentDirectoryPath() {
    std::string path(GetCurrentDirectoryA(0, nullptr), '\0');
    const DWORD length =
        path.empty() ? 0 : GetCurrentDirectoryA(static_cast<DWORD>(path.size()), &path[0]);
    // The first call returned the size with the zero, the second returns the length without it, so
    // a good length is smaller than the size. A path that grew between the calls fails here.
    if (length == 0 || length >= path.size()) {
        Fail("CurrentDirectory: the current directory cannot be read (error %lu)", GetLastError());
    }
    path.resize(length);
    return path;
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : m_name(name) {
    // The old value must be read before it is overwritten; whether there was one decides what the
    // destructor does.
    m_wasSet = ReadEnvironment(name, m_previous);
    if (!SetEnvironmentVariableA(name.c_str(), value.c_str())) {
        Fail("ScopedEnvironment: cannot set %s (error %lu)", name.c_str(), GetLastError());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // A null value deletes the variable, so one that did not exist before is gone again and not
    // left empty.
    SetEnvironmentVariableA(m_name.c_str(), m_wasSet ? m_previous.c_str() : nullptr);
}

CurrentDirectory::CurrentDirectory(const std::string& directory)
    : m_previous(CurrentDirectoryPath()) {
    if (!SetCurrentDirectoryA(directory.c_str())) {
        Fail("CurrentDirectory: cannot make %s current (error %lu)", directory.c_str(),
             GetLastError());
    }
}

CurrentDirectory::~CurrentDirectory() {
    SetCurrentDirectoryA(m_previous.c_str());
}

void RemoveTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // Windows refuses to delete a read-only file, so the attributes are reset first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA data;
    ScopedFindHandle find(FindFirstFileA((path + "\\*").c_str(), &data));
    if (find.IsValid()) {
        do {
            const std::string name = data.cFileName;
            if (name != "." && name != "..") {
                RemoveTree(path + "\\" + name);
            }
        } while (FindNextFileA(find.Get(), &data));
        find.Close(); // before the directory itself goes
    }
    RemoveDirectoryA(path.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    ScopedStdioFile file(std::fopen(path.c_str(), "wb"));
    if (!file.IsValid()) {
        Fail("WriteFileBytes: cannot create %s", path.c_str());
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) == bytes.size();
    // Close comes first so that it runs even after a short write. Buffered bytes may reach the
    // disk only then, so its result counts as much as that of fwrite.
    if (!file.Close() || !written) {
        Fail("WriteFileBytes: cannot write %zu bytes to %s", bytes.size(), path.c_str());
    }
}

// A file that cannot be opened gives an empty string, the same as an empty file; PathExists tells
// them apart.
std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    ScopedStdioFile file(std::fopen(path.c_str(), "rb"));
    if (file.IsValid()) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.Get())) > 0) {
            bytes.append(buffer, n);
        }
    }
    return bytes;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WindowsDir() {
    char directory[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        Fail("GetWindowsDirectoryA failed: %lu", GetLastError());
    }
    return directory;
}

std::string ShortPath(const std::string& path) {
    const DWORD size = GetShortPathNameA(path.c_str(), nullptr, 0);
    std::string shortPath(size, '\0');
    const DWORD length = size ? GetShortPathNameA(path.c_str(), &shortPath[0], size) : 0;
    if (length == 0 || length >= size) {
        Fail("no short form of %s (error %lu)", path.c_str(), GetLastError());
    }
    shortPath.resize(length);
    return shortPath;
}

// A share mode of 0 makes other attempts to open the file fail while this handle is open.
LockedFile::LockedFile(const std::string& path)
    : m_handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}

ScopedKernelHandle LaunchProgram(const std::string& commandLine, const char* currentDir,
                                 DWORD* processId) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, currentDir,
                        &startup, &process)) {
        return ScopedKernelHandle();
    }
    // Only the process handle goes to the caller; the thread's handle is closed on return, which
    // does not stop the thread.
    const ScopedKernelHandle thread(process.hThread);
    if (processId) {
        *processId = process.dwProcessId;
    }
    return ScopedKernelHandle(process.hProcess);
}

RunResult RunProgram(const std::string& commandLine, DWORD timeoutMs, const char* currentDir) {
    RunResult result;
    const ScopedKernelHandle program = LaunchProgram(commandLine, currentDir, &result.processId);
    if (!program.IsValid()) {
        return result;
    }
    if (WaitForSingleObject(program.Get(), timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
        GetExitCodeProcess(program.Get(), &result.exitCode);
    } else {
        // Termination is only started by this call, so the wait gives the process up to five
        // seconds to be gone. The exit code 255 is not stored in the result, and finished is not
        // set.
        TerminateProcess(program.Get(), 255);
        WaitForSingleObject(program.Get(), 5000);
    }
    return result;
}

namespace {
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->processId) {
        search->found.push_back(hwnd);
    }
    // TRUE keeps the enumeration going; a process may own several top-level windows.
    return TRUE;
}

BOOL CALLBACK CollectAll(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}
} // namespace

std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(hwnd, &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

std::vector<HWND> WindowsOfProcess(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

MessageBoxWatcher::MessageBoxWatcher(const std::string& caption)
    : m_caption(caption), m_thread([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    // The flag must be set before the join, or Watch() would never leave its loop. The join can
    // take the rest of a round and its 20 ms sleep.
    m_stop = true;
    m_thread.join();
}

std::vector<std::string> MessageBoxWatcher::Texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

void MessageBoxWatcher::Watch() {
    while (!m_stop) {
        std::vector<HWND> windows;
        EnumWindows(CollectAll, reinterpret_cast<LPARAM>(&windows));
        for (HWND hwnd : windows) {
            char className[32] = {};
            GetClassNameA(hwnd, className, sizeof className);
            // #32770 is the window class of the system's dialogs, message boxes among them.
            if (std::string(className) != "#32770" || WindowText(hwnd) != m_caption) {
                continue;
            }
            // A message box holds its text in the static control 0xFFFF and has OK.
            HWND textControl = GetDlgItem(hwnd, 0xFFFF);
            HWND okButton = GetDlgItem(hwnd, IDOK);
            // A box gets its text before it is shown: wait until it is visible.
            if (!textControl || !okButton || !IsWindowVisible(hwnd)) {
                continue; // another dialog with this caption, or not ready yet
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                bool seen = false;
                for (HWND s : m_seen) {
                    seen = seen || s == hwnd;
                }
                // A box can still be open in the next round, 20 ms later. Its handle is remembered
                // so that its text is recorded once, while OK is posted again.
                if (!seen) {
                    m_seen.push_back(hwnd);
                    m_texts.push_back(WindowText(textControl));
                }
            }
            // Sent after the text is recorded, so a box closed by this message already has its
            // text in Texts(). Posting does not wait for the box's thread.
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(okButton));
        }
        Sleep(20);
    }
}

std::string WineIdentity() {
    char value[32] = {};
    const DWORD n = GetEnvironmentVariableA("WINE_IDENTITY", value, sizeof value);
    // A value of up to 31 characters fits with its zero. For a longer one the call returns the
    // size needed, and the result is empty, as for a variable that is not set.
    return n > 0 && n < sizeof value ? std::string(value) : std::string();
}

} // namespace test
