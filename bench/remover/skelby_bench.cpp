// Deleting the matching files of one directory: skelby.exe against the system's own
// "cmd /c del /f /q /a:-d", and with backups against a copy loop of cmd followed by the
// same del, at several numbers of files.
//   skelby_bench [files[:rounds[:backup rounds]] ...]     default: 1000:5:3 10000:3:1 50000:5:0
// Every run gets freshly made files (not timed); whole process runs are timed, start-up
// included, the two contenders taking turns going first. Prints the ratio of the medians
// skelby / cmd with the rounds' spread, and checks that both leave the same files.
// Under Wine, making a new file in a large directory costs milliseconds (its
// case-insensitive name lookup reads the directory): there the fixture files are made by
// a native script (make-files), but the backups that skelby and cmd make in the timed
// runs pay that cost, so the runs with backups at 50,000 files take hours and are left
// out unless asked for (50000:0:1: one round of them alone).
// Run it as bench/run does: the programs and Wine's server on one CPU.
#include "bench/common/bench_clock.h"
#include "bench/common/bench_ratio.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The Unix path of a Windows path when running under Wine; empty on Windows.
std::string WineUnixPath(const std::string& path) {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return std::string();
    }
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) {
        test::Fail("Wine without wine_get_unix_file_name");
    }
    const std::wstring wide(path.begin(), path.end()); // the temporary path is ASCII
    char* unixPath = toUnix(wide.c_str());
    if (unixPath == nullptr) {
        test::Fail("no Unix path for %s", path.c_str());
    }
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

// Names in directory that match pattern (files only).
int Count(const std::string& directory, const char* pattern) {
    int count = 0;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((directory + "\\" + pattern).c_str(), &entry));
    if (!search.IsValid()) {
        return 0;
    }
    do {
        count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    } while (FindNextFileA(search.Get(), &entry));
    return count;
}

// f00000.tmp, f00001.tmp ... of 100 bytes each. Under Wine every new name in a
// directory costs a read of the whole directory (its case-insensitive lookup), which
// makes 50,000 files half an hour: there a native script makes them in a second or two.
void MakeFiles(const std::string& directory, int files) {
    const std::string unixDirectory = WineUnixPath(directory);
    if (!unixDirectory.empty()) {
        // start returns at once, and Wine gives no process to wait for: the script makes
        // the file done when it ends, in a directory of its own that no poll slows down.
        const test::TempDir signal;
        const std::string done = signal / "done";
        const std::string commandLine = std::string("start /unix \"") + MAKE_FILES_SCRIPT +
                                        "\" \"" + unixDirectory + "\" " + std::to_string(files) +
                                        " \"" + WineUnixPath(done) + "\"";
        if (!test::LaunchProgram(commandLine).IsValid()) {
            test::Fail("could not start %s (error %lu)", MAKE_FILES_SCRIPT, GetLastError());
        }
        for (int waited = 0; GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES;
             waited += 10) {
            if (waited > 600000) {
                test::Fail("%s did not end within 10 minutes", MAKE_FILES_SCRIPT);
            }
            Sleep(10);
        }
        const int made = Count(directory, "*.tmp");
        if (made != files) {
            test::Fail("%s made %d files instead of %d", MAKE_FILES_SCRIPT, made, files);
        }
        return;
    }
    const std::string content(100, 'x');
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\f%05d.tmp", i);
        test::WriteFileBytes(directory + name, content);
    }
}

// Seconds for the command lines, run one after the other on fresh files; false in ok
// when a .tmp file is left or the backups (when expected) are not all there.
double TimeRun(const std::vector<std::string>& commandLines, int files, bool backups, bool& ok) {
    test::TempDir directory;
    MakeFiles(directory.Path(), files);
    const double start = bench::Now();
    for (std::string commandLine : commandLines) {
        const std::string marker = "<D>";
        for (size_t at; (at = commandLine.find(marker)) != std::string::npos;) {
            commandLine.replace(at, marker.size(), directory.Path());
        }
        // Generous: under Wine skelby alone took more than an hour for 50,000 backups.
        if (!test::RunProgram(commandLine, 8 * 3600 * 1000).finished) {
            std::printf("  time-out: %s\n", commandLine.c_str());
            ok = false;
        }
    }
    const double seconds = bench::Now() - start;
    const int left = Count(directory.Path(), "*.tmp");
    const int copies = Count(directory.Path(), "*.bak");
    if (left != 0 || copies != (backups ? files : 0)) {
        std::printf("  unexpected result: %d .tmp left, %d .bak made\n", left, copies);
        ok = false;
    }
    return seconds;
}

void Compare(const char* title, int files, int rounds, const std::vector<std::string>& skelby,
             const std::vector<std::string>& system, bool backups) {
    std::vector<double> ours;
    std::vector<double> theirs;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            ours.push_back(TimeRun(skelby, files, backups, ok));
            theirs.push_back(TimeRun(system, files, backups, ok));
        } else {
            theirs.push_back(TimeRun(system, files, backups, ok));
            ours.push_back(TimeRun(skelby, files, backups, ok));
        }
    }
    const bench::Ratio r = bench::CompareRounds(ours, theirs);
    std::printf("%s, %d files:\n", title, files);
    std::printf("  skelby  %8.3f s  %7.1f us/file\n", r.oursMedian, r.oursMedian * 1e6 / files);
    std::printf("  cmd     %8.3f s  %7.1f us/file\n", r.theirsMedian, r.theirsMedian * 1e6 / files);
    std::printf("  skelby / cmd: %s%s\n", bench::Describe(r, ours.size()).c_str(),
                ok ? "" : "  (a run went wrong, see above)");
}

struct Size {
    int files;
    int rounds;
    int backupRounds;
};

// "files[:rounds[:backup rounds]]".
bool ParseSize(const char* text, Size& size) {
    size = Size{0, 3, 1};
    char* end = nullptr;
    size.files = static_cast<int>(std::strtol(text, &end, 10));
    if (*end == ':') {
        size.rounds = static_cast<int>(std::strtol(end + 1, &end, 10));
        if (*end == ':') {
            size.backupRounds = static_cast<int>(std::strtol(end + 1, &end, 10));
        }
    }
    return *end == '\0' && size.files > 0 && size.files <= 99999 && size.rounds >= 0 &&
           size.backupRounds >= 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Size> sizes = {{1000, 5, 3}, {10000, 3, 1}, {50000, 5, 0}};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) {
            Size size;
            if (!ParseSize(argv[i], size)) {
                std::printf("usage: skelby_bench [files[:rounds[:backup rounds]] ...]\n");
                return 2;
            }
            sizes.push_back(size);
        }
    }
    const std::string skelby = "\"" + test::WinPath(SKELBY_EXE) + "\" ";
    // The temporary directory's path has no blanks: Wine's for expands no wildcard in a
    // quoted set.
    const std::string del = "cmd /c del /f /q /a:-d \"<D>\\*.tmp\"";
    const std::string copyLoop =
        "cmd /c for %f in (<D>\\*.tmp) do @copy /y \"%f\" \"%~dpnf.bak\" >nul";
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("files of 100 bytes in one directory; whole runs timed, start-up included\n"
                "(Wine's cmd prints \"Syntax error\" for /a:-d and deletes the files all the "
                "same: every run's end state is checked)\n");
    try {
        for (const Size& size : sizes) {
            if (size.rounds > 0) {
                Compare("delete", size.files, size.rounds, {skelby + "<D>\\*.tmp"}, {del}, false);
            }
            if (size.backupRounds > 0) {
                Compare("backup, then delete (cmd: a copy loop, then del)", size.files,
                        size.backupRounds, {skelby + "<D>\\*.tmp|TRUE"}, {copyLoop, del}, true);
            }
        }
    } catch (const test::Failure& failure) {
        std::printf("failed: %s\n", failure.what());
        return 1;
    }
    return 0;
}
