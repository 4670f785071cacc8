#include "tests/app/tamrock_run.h"

#include "tests/app/app_paths.h"
#include "base/scoped_handle.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace apptest {

namespace {

// Wine finds these settings by file name alone, so they apply to a copy of the program in any
// directory.
const char kProgramKey[] = "Software\\Wine\\AppDefaults\\tamrock.exe";

// Wine's per-program settings of a program (by its file name).
std::string ProgramKey(const std::string& program) {
    return "Software\\Wine\\AppDefaults\\" + program;
}

// A window that is already gone yields "?", which equals no real class compared here, so callers
// need no check of their own.
std::string ClassOf(HWND hwnd) {
    char name[256] = {};
    return GetClassNameA(hwnd, name, sizeof name) > 0 ? std::string(name) : std::string("?");
}

// This process's environment with the given variables added or replaced, as the
// block CreateProcessA takes.
std::vector<char> EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    // The block is a run of "name=value" strings, each ended by a zero, with one more zero after
    // the last. Inherited entries that the caller replaces are left out first, and the caller's
    // own are appended after the loop.
    std::vector<char> block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; entry && *entry; entry += std::strlen(entry) + 1) {
        const std::string text = entry;
        // Starting at 1 skips a leading '=', so "=C:=C:\dir" gets the name "=C:" and not an empty
        // one.
        const size_t equals = text.find('=', 1); // "=C:=C:\" entries start with '='
        const std::string name = text.substr(0, equals);
        bool replaced = false;
        for (const auto& variable : extra) {
            // The comparison ignores case, as Windows does for variable names, so "path" replaces
            // "Path" and the block does not hold both.
            replaced = replaced || lstrcmpiA(variable.first.c_str(), name.c_str()) == 0;
        }
        if (!replaced) {
            block.insert(block.end(), text.begin(), text.end());
            block.push_back('\0');
        }
    }
    if (strings) {
        FreeEnvironmentStringsA(strings);
    }
    for (const auto& variable : extra) {
        const std::string text = variable.first + "=" + variable.second;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// Watches on a thread of its own for the message boxes of one process, records each
// and presses its OK button.
class BoxWatcher {
  public:
    explicit BoxWatcher(DWORD processId) : m_processId(processId), m_thread([this] { Watch(); }) {}
    ~BoxWatcher() { Stop(); }
    // The join comes before m_boxes is read, so the list needs no lock: only the watcher thread
    // touches it until then. A second call, such as the one from the destructor, finds nothing to
    // join and returns the same list.
    std::vector<MessageBoxSeen> Stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_boxes;
    }

  private:
    void Watch() {
        while (!m_stop) {
            for (HWND hwnd : test::WindowsOfProcess(m_processId)) {
                Inspect(hwnd);
            }
            Sleep(20);
        }
    }

    void Inspect(HWND hwnd) {
        // Until the dialog manager shows a box, its caption and text may not be set.
        if (ClassOf(hwnd) != "#32770" || !IsWindowVisible(hwnd)) {
            return;
        }
        // A message box has its OK button and its text control; the wait window has
        // neither a button nor anything to press.
        HWND ok = GetDlgItem(hwnd, IDOK);
        HWND text = GetDlgItem(hwnd, 0xFFFF);
        if (!ok || !text || ClassOf(ok) != "Button") {
            return;
        }
        // A box that is still there on a later pass is pressed again, as the first press may not
        // have closed it, but it is not recorded twice.
        for (HWND seen : m_seen) {
            if (seen == hwnd) {
                PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(ok));
                return;
            }
        }
        MessageBoxSeen box;
        box.caption = test::WindowText(hwnd);
        box.text = test::WindowText(text);
        for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const std::string cls = ClassOf(child);
            if (cls == "Button" && IsWindowVisible(child)) {
                box.buttons.push_back(test::WindowText(child));
            }
            // The mask drops style bits beside the type, such as SS_CENTERIMAGE, which would
            // otherwise make the comparison with SS_ICON fail. A control without an icon set does
            // not count.
            if (cls == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                SendMessageA(child, STM_GETICON, 0, 0) != 0) {
                box.hasIcon = true;
            }
        }
        m_seen.push_back(hwnd);
        m_boxes.push_back(box);
        // Posted and not sent, so the watcher does not wait for the program to handle the click.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    }

    DWORD m_processId;
    std::atomic<bool> m_stop{false};
    std::vector<HWND> m_seen;
    std::vector<MessageBoxSeen> m_boxes;
    // Declared last so that it is initialised last: the thread runs Watch() at once, and the stop
    // flag and both lists must exist by then.
    std::thread m_thread;
};

// Windows created by the watched process, reported by an out-of-context event hook
// on the thread that runs the program.
std::vector<std::string>* g_created = nullptr;

// Runs on the thread that set the hook, while that thread fetches messages. The test for
// OBJID_WINDOW drops events of other objects, such as carets. The class is asked for on delivery,
// so a window destroyed before that is listed as "?".
void CALLBACK OnWindowCreated(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    if (object == OBJID_WINDOW && g_created) {
        g_created->push_back(ClassOf(hwnd));
    }
}

// Fetching messages is also what delivers the out-of-context hook events, so OnWindowCreated is
// called from in here.
void PumpAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Returns an invalid key on failure and then leaves *created untouched, so the caller must have
// given it a value before. Pass null when it does not matter who made the key.
ScopedRegKey OpenOrCreate(const std::string& key, bool* created) {
    ScopedRegKey handle;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        handle.Receive(), &disposition) != ERROR_SUCCESS) {
        return ScopedRegKey();
    }
    if (created) {
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    return handle;
}

// Removes a program key (tamrock.exe's by default) when this scope made it and nothing
// else is in it.
void RemoveProgramKeyIfEmpty(bool created, const std::string& programKey = kProgramKey) {
    if (!created) {
        return;
    }
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, programKey.c_str(), 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                     nullptr, nullptr, nullptr, nullptr);
    key.Close(); // before the key may be deleted
    // RegDeleteKeyA refuses a key with subkeys but deletes one that still has values, so the
    // values must be counted here to keep settings that someone else added.
    if (subkeys == 0 && values == 0) {
        RegDeleteKeyA(HKEY_CURRENT_USER, programKey.c_str());
    }
}

} // namespace

bool Copy(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::string UniqueShortName(const std::string& extension) {
    static std::atomic<unsigned> counter{0};
    char name[32];
    // "tk" and six hex digits make eight characters, which fits an 8.3 name when the extension has
    // at most three. The mask keeps the number to six digits, so 0x1A2B becomes "tk001a2b". The
    // counter separates calls within one tick, and the process id helps to separate test processes
    // running at the same time.
    std::snprintf(
        name, sizeof name, "tk%06x.%s",
        static_cast<unsigned>(GetTickCount() * 16 + GetCurrentProcessId() * 257 + counter++) &
            0xFFFFFFu,
        extension.c_str());
    return name;
}

TamrockSetup::TamrockSetup() {
    CopyFileA(TamrockExe().c_str(), Exe().c_str(), FALSE);
}

void TamrockSetup::WriteFileList(const std::string& bytes) const {
    test::WriteFileBytes(*this / "ODBCFile.dat", bytes);
}

void TamrockSetup::WriteDriverList(const std::string& bytes) const {
    test::WriteFileBytes(*this / "ODBCSrce.dat", bytes);
}

TamrockRun TamrockSetup::Run(const RunOptions& options) const {
    // Works on a copy, so the caller's options stay as they are when the directory is filled in.
    RunOptions withDir = options;
    if (withDir.currentDir.empty()) {
        withDir.currentDir = Dir();
    }
    return RunTamrock(Exe(), withDir);
}

// A program that cannot be started and one that overruns its time both come back with finished
// unset; exitCode is filled in only when finished is true. As g_created is one global, only one
// run may be under way in a process at a time.
TamrockRun RunTamrock(const std::string& exe, const RunOptions& options) {
    TamrockRun run;
    std::string commandLine = "\"" + exe + "\" " + options.tail;
    // CreateProcessA takes a writable, zero-terminated command line, which a const string cannot
    // provide.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    std::vector<char> environment = EnvironmentBlock(options.environment);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        environment.data(),
                        options.currentDir.empty() ? nullptr : options.currentDir.c_str(), &startup,
                        &process)) {
        return run;
    }
    const ScopedKernelHandle processHandle(process.hProcess);
    const ScopedKernelHandle threadHandle(process.hThread);

    // Both watchers are in place before the program's first instruction.
    g_created = &run.windowsCreated;
    // An out-of-context hook needs no library inside the program, but its events come only to this
    // thread, so the loop below has to keep pumping.
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, OnWindowCreated,
                        process.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
    BoxWatcher boxes(process.dwProcessId);
    ResumeThread(process.hThread);

    const DWORD start = GetTickCount();
    for (;;) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= options.timeoutMs) {
            break;
        }
        // Only the time that is left is passed, so a stream of messages cannot stretch the limit.
        // WAIT_OBJECT_0 means that the program has ended and the next value that messages are
        // waiting; anything else is a timeout or a failure and ends the loop.
        const DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE,
                                                     options.timeoutMs - elapsed, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) {
            run.finished = true;
            break;
        }
        if (wait != WAIT_OBJECT_0 + 1) {
            break;
        }
        PumpAll();
    }
    if (run.finished) {
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        // TerminateProcess returns before the process is gone, so a short wait follows to let it
        // release its files.
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, 5000);
    }
    PumpAll(); // events posted before the end
    if (hook) {
        UnhookWinEvent(hook);
    }
    // The pointer leads into a local result, so it is cleared before that result leaves the
    // function.
    g_created = nullptr;
    run.boxes = boxes.Stop();
    return run;
}

PrefixFileGuard::PrefixFileGuard(const std::string& name) : PrefixFileGuard(SystemDir(), name) {}

// The state of the file is taken when the guard is made, so the guard must come before anything
// that changes the file.
PrefixFileGuard::PrefixFileGuard(const std::string& directory, const std::string& name)
    : m_path(directory + "\\" + name), m_backup(m_backupDir / name),
      m_existed(test::PathExists(m_path)) {
    if (m_existed) {
        CopyFileA(m_path.c_str(), m_backup.c_str(), FALSE);
    }
}

PrefixFileGuard::~PrefixFileGuard() {
    if (m_existed) {
        CopyFileA(m_backup.c_str(), m_path.c_str(), FALSE);
    } else {
        // DeleteFileA refuses a read-only file, and a file copied here may have brought that
        // attribute along.
        SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(m_path.c_str());
    }
}

bool PrefixFileGuard::Install(const std::string& source) const {
    return CopyFileA(source.c_str(), m_path.c_str(), FALSE) != 0;
}

// The answer depends on whether the file is gone, not on the delete call, so a file that was never
// there also counts as removed.
bool PrefixFileGuard::Remove() const {
    DeleteFileA(m_path.c_str());
    return !test::PathExists(m_path);
}

TamrockDllOverrides::TamrockDllOverrides(const Overrides& overrides, const std::string& program)
    : m_programKey(ProgramKey(program)) {
    // Creating the deeper key would make this one silently as its parent, and the destructor could
    // not tell whether it may be deleted.
    OpenOrCreate(m_programKey, &m_createdProgramKey); // only made, closed at once
    const ScopedRegKey key = OpenOrCreate(m_programKey + "\\DllOverrides", &m_createdOverridesKey);
    if (!key.IsValid()) {
        return;
    }
    for (const auto& entry : overrides) {
        m_names.push_back(entry.first);
        // The size of a REG_SZ value includes the terminating zero, hence the + 1.
        RegSetValueExA(key.Get(), entry.first.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(entry.second.c_str()),
                       static_cast<DWORD>(entry.second.size() + 1));
    }
}

TamrockDllOverrides::~TamrockDllOverrides() {
    const std::string overrides = m_programKey + "\\DllOverrides";
    // A DllOverrides key made here goes as a whole; in one that was there before, only the names
    // written by this object are removed.
    if (m_createdOverridesKey) {
        RegDeleteKeyA(HKEY_CURRENT_USER, overrides.c_str());
    } else {
        ScopedRegKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, KEY_SET_VALUE, key.Receive()) ==
            ERROR_SUCCESS) {
            for (const std::string& name : m_names) {
                RegDeleteValueA(key.Get(), name.c_str());
            }
        }
    }
    // Must come after the overrides key is gone, because a remaining subkey would keep the program
    // key in place.
    RemoveProgramKeyIfEmpty(m_createdProgramKey, m_programKey);
}

// Wine reads "Version" under this key as the Windows version to present to this one program, so
// the rest of the prefix keeps its own.
TamrockIdentity::TamrockIdentity(const std::string& version) {
    const ScopedRegKey key = OpenOrCreate(kProgramKey, &m_createdProgramKey);
    if (key.IsValid()) {
        RegSetValueExA(key.Get(), "Version", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(version.c_str()),
                       static_cast<DWORD>(version.size() + 1));
    }
}

TamrockIdentity::~TamrockIdentity() {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kProgramKey, 0, KEY_SET_VALUE, key.Receive()) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key.Get(), "Version");
    }
    key.Close(); // before the program key may be deleted
    RemoveProgramKeyIfEmpty(m_createdProgramKey);
}

RecorderInstalled::RecorderInstalled()
    : RecorderInstalled(SystemDir(), RecorderDll(), "tamrock.exe") {}

// Both parts are needed: the copied library alone would lose to Wine's built-in one, and "native"
// makes Wine load the file from disk. m_installed keeps whether the copy succeeded.
RecorderInstalled::RecorderInstalled(const std::string& systemDir, const std::string& library,
                                     const std::string& program)
    : m_library(systemDir, "odbccp32.dll"),
      m_overrides(TamrockDllOverrides::Overrides{{"odbccp32", "native"}, {"odbc32", "native"}},
                  program),
      m_log(m_logDir / "calls.log"), m_installed(m_library.Install(library)) {}

std::vector<std::pair<std::string, std::string>>
RecorderInstalled::Environment(const std::string& results) const {
    // Meant for the environment of a run, where EnvironmentBlock lets these entries replace
    // inherited variables of the same names.
    return {{"ODBC_RECORD_LOG", m_log}, {"ODBC_RESULTS", results}};
}

std::vector<std::string> RecorderInstalled::Calls() const {
    std::vector<std::string> lines;
    std::istringstream text(test::ReadFileBytes(m_log));
    std::string line;
    while (std::getline(text, line)) {
        lines.push_back(line);
    }
    return lines;
}

void RecorderInstalled::Clear() const {
    DeleteFileA(m_log.c_str());
}

// The backslash is escaped too, so an escape in the result cannot be confused with the same
// characters in the input. "C:\A" followed by a zero byte becomes "C:\x5CA\x00".
std::string Escape(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {
std::string PathArguments(const std::string& wait) {
    return " path=set max=260 out=set wait=" + wait;
}
} // namespace

std::string DriverManagerCall(const std::string& wait) {
    return "SQLInstallDriverManager" + PathArguments(wait);
}

// The keyword list is escaped exactly as given, so the caller must include its zero bytes.
std::string KeywordCall(const std::string& keywords, const std::string& wait) {
    return "SQLInstallDriver inf=none driver=" + Escape(keywords) + PathArguments(wait);
}

std::string InfCall(const std::string& infPath, const std::string& description,
                    const std::string& wait) {
    // One zero is added to the description before escaping, so "Sample" appears in the line as
    // "Sample\x00".
    return "SQLInstallDriver inf=" + Escape(infPath) + " driver=" + Escape(description + '\0') +
           PathArguments(wait);
}

std::string DetachLine(const std::string& wait) {
    return "detach wait=" + wait;
}

// A driver is registered in two places, a key of its own and a value under "ODBC Drivers", and
// both are removed. Entries that do not exist are passed over, so the cleanup also suits a test
// that stopped early.
OdbcDriverCleanup::~OdbcDriverCleanup() {
    const std::string root = "Software\\ODBC\\ODBCINST.INI";
    ScopedRegKey odbc;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_ALL_ACCESS | m_view,
                      odbc.Receive()) != ERROR_SUCCESS) {
        return;
    }
    for (const std::string& description : m_descriptions) {
        RegDeleteTreeA(odbc.Get(), description.c_str());
        ScopedRegKey drivers;
        if (RegOpenKeyExA(odbc.Get(), "ODBC Drivers", 0, KEY_SET_VALUE | m_view,
                          drivers.Receive()) == ERROR_SUCCESS) {
            RegDeleteValueA(drivers.Get(), description.c_str());
        }
    }
}

DataSourceCleanup::~DataSourceCleanup() {
    const char sources[] = "Software\\ODBC\\ODBC.INI";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        ScopedRegKey odbc;
        if (RegOpenKeyExA(root, sources, 0, KEY_ALL_ACCESS | m_view, odbc.Receive()) !=
            ERROR_SUCCESS) {
            continue;
        }
        for (const std::string& name : m_names) {
            RegDeleteTreeA(odbc.Get(), name.c_str());
            ScopedRegKey names;
            if (RegOpenKeyExA(odbc.Get(), "ODBC Data Sources", 0, KEY_SET_VALUE | m_view,
                              names.Receive()) == ERROR_SUCCESS) {
                RegDeleteValueA(names.Get(), name.c_str());
            }
        }
    }
}

RegistryValue ReadRegistryString(HKEY root, const std::string& key, const std::string& name,
                                 REGSAM view) {
    RegistryValue result;
    ScopedRegKey handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, handle.Receive()) !=
        ERROR_SUCCESS) {
        return result;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for type and size, and the second fetches the data into a buffer of
    // that size. A value of another type is reported as not found.
    if (RegQueryValueExA(handle.Get(), name.c_str(), nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        std::string value(size, '\0');
        if (RegQueryValueExA(handle.Get(), name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value[0]), &size) == ERROR_SUCCESS) {
            // The stored size usually counts the terminator, which would make the result unequal
            // to a plain string: "abc" is stored in 4 bytes and returned with length 3. Data
            // stored without a zero is kept whole.
            value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
            result.found = true;
            result.value = value;
        }
    }
    return result;
}

// Compares whole contents and not version numbers, so a fixture with a single byte changed is
// reported by its size as other bytes.
std::string Identify(const std::string& path) {
    if (!test::PathExists(path)) {
        return "missing";
    }
    const std::string bytes = test::ReadFileBytes(path);
    for (const char* version :
         {"2.9.0.0", "2.10.0.0", "2.10.2401", "2.50.3904", "3.0.28.22", "3.510.3002.13", "none"}) {
        if (bytes == test::ReadFileBytes(FixtureDll(version))) {
            return std::string("fixture ") + version;
        }
    }
    return std::to_string(bytes.size()) + " other bytes";
}

// Returns the value as the log holds it, with its % escapes. Splitting at "; " works because the
// log writes a semicolon inside a value as %3B. In "source=C:\a b; admin=" the name "admin" gives
// an empty string with *found true, while a missing name gives the same string with *found false.
// The first of several equal names wins.
std::string LogLine::Item(const std::string& name, bool* found) const {
    size_t start = 0;
    while (start < detail.size()) {
        size_t end = detail.find("; ", start);
        if (end == std::string::npos) {
            end = detail.size();
        }
        const std::string item = detail.substr(start, end - start);
        // The "=" is part of the comparison, so "add" does not match an item named "address".
        if (item.compare(0, name.size() + 1, name + "=") == 0) {
            if (found) {
                *found = true;
            }
            return item.substr(name.size() + 1);
        }
        start = end + 2;
    }
    if (found) {
        *found = false;
    }
    return std::string();
}

std::vector<std::string> ReadLogLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(path);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A last line without CR LF is marked and not dropped, so a comparison shows that the
            // log was cut off.
            lines.push_back("<unterminated>" + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

LogLine ParseLogLine(const std::string& line) {
    LogLine parsed;
    std::string* columns[] = {&parsed.kind, &parsed.subject, &parsed.outcome, &parsed.detail};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three tabs separate columns and the fourth column takes all the rest. A line
        // with fewer tabs leaves the remaining columns empty.
        const size_t tab = i < 3 ? line.find('\t', start) : std::string::npos;
        *columns[i] =
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    return parsed;
}

std::string LoggedErrorDetail(DWORD error) {
    char text[1024] = {};
    // No arguments are passed for placeholders such as %1, so the system must leave them in the
    // text as they are. An unknown error gives length 0, and the result is then just the number.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string shown(text, length);
    while (!shown.empty() &&
           (shown.back() == '\r' || shown.back() == '\n' || shown.back() == ' ')) {
        shown.pop_back();
    }
    // The log writes % as %25, and the expected text has to match. Going on at percent + 3 steps
    // over the inserted "%25"; otherwise its own % would be escaped again without end.
    for (size_t percent = shown.find('%'); percent != std::string::npos;
         percent = shown.find('%', percent + 3)) {
        shown.replace(percent, 1, "%25");
    }
    return std::to_string(error) + (shown.empty() ? "" : " " + shown);
}

namespace {
// The caption of the installer's message boxes; its pages add ": <page>".
const char kInstallerCaption[] = "Tamrock sample drivers Setup";
} // namespace

InstallerRun RunInstallerWithPages(const std::string& installDir) {
    InstallerRun run;
    // This watcher takes the message boxes, which have the bare caption, while the loop below
    // handles the pages, whose caption goes on with ": ".
    test::MessageBoxWatcher boxes(kInstallerCaption);
    const ScopedKernelHandle installer = test::LaunchProgram(
        "\"" + apptest::ExampleInstaller() + "\" /D=" + installDir, nullptr, &run.result.processId);
    if (!installer.IsValid()) {
        test::Fail("the installer did not start (error %lu)", GetLastError());
    }
    // Each page once, when its work is done: Install or Close where it is enabled, else
    // Cancel, which is what the last page leaves enabled after an abort. The page that
    // installs has both disabled until then.
    std::set<std::string> pressed;
    const std::string pagePrefix = std::string(kInstallerCaption) + ": ";
    const DWORD start = GetTickCount();
    // The 50 ms wait also sets the pace at which the pages are looked at.
    while (WaitForSingleObject(installer.Get(), 50) == WAIT_TIMEOUT) {
        // An installer that overruns is ended, and the result goes back with finished unset and no
        // box texts.
        if (GetTickCount() - start > 120000) {
            TerminateProcess(installer.Get(), 255);
            return run;
        }
        for (HWND window : test::WindowsOfProcess(run.result.processId)) {
            const std::string caption = test::WindowText(window);
            if (caption.compare(0, pagePrefix.size(), pagePrefix) != 0 ||
                pressed.count(caption) != 0 || !IsWindowVisible(window)) {
                continue;
            }
            // IDOK is tried first, so Cancel is pressed only when IDOK is missing or disabled. A
            // page with neither enabled is not marked as pressed and is looked at again on the
            // next round.
            for (const int id : {IDOK, IDCANCEL}) {
                const HWND button = GetDlgItem(window, id);
                if (button && IsWindowEnabled(button)) {
                    pressed.insert(caption);
                    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                    break;
                }
            }
        }
    }
    run.result.finished = true;
    GetExitCodeProcess(installer.Get(), &run.result.exitCode);
    run.boxes = boxes.Texts();
    return run;
}

InstallerRun RunExampleInstaller(const std::string& installDir, bool withPages) {
    if (withPages) {
        return RunInstallerWithPages(installDir);
    }
    InstallerRun run;
    // Without pages nothing is pressed or watched here, so boxes stays empty.
    run.result = test::RunProgram("\"" + ExampleInstaller() + "\" /S /D=" + installDir, 120000);
    return run;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

bool RestartWindows() {
    // "wineboot -r" is Wine's simulated restart of Windows; it must both end in time and report
    // success, as an unfinished run has no exit code of its own.
    const test::RunResult result = test::RunProgram("wineboot.exe -r", 120000);
    return result.finished && result.exitCode == 0;
}

} // namespace apptest
