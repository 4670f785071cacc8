// Whole runs of tamrock against their peers, all in one run, each contender's start-up
// taken off (the same command on an empty list, timed in the same round):
// - a fresh install of 1,000 files with /SHAREDCOUNTS against "cmd /c copy" of the same
//   files into the same directory (goal: at most 2.0 times);
// - its uninstall, which takes each file's count and then the file, against "cmd /c del"
//   of the files (goal: at most 2.5 times);
// - a run that registers 100 drivers (each a library of its own in the system
//   directory) with /PREFLIGHT against the same run without it (goal: at most 1.2), as
//   the run that also lists 1,000 files, all up to date, and as the drivers alone.
//   run_bench [rounds] [tamrock.exe]
// Each round times every command; the two sides of a comparison take turns going first.
// The ratio is that of the medians of the rounds' times, start-up taken off, with the
// spread of the rounds' own ratios. Every run's end state is checked (the files there or
// gone, the counts, an exit code of 0: every file installed, every driver passed and
// registered). A tamrock.exe given replaces the one built (an older build, for a figure
// before a change). Run it as bench/run does: the programs and Wine's server on one CPU.
#include "bench/app/run_fixture.h"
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

constexpr int kFiles = 1000;
constexpr int kDrivers = 100;
const char kFileFolder[] = "tamrock-run-bench";
const char kDriverFolder[] = "tamrock-run-bench-drivers";
const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

const char kDriverName[] = "Tamrock run bench driver %03d";

using benchrun::Numbered;
using benchrun::SystemDir;

std::string DriverName(int i) {
    return Numbered(kDriverName, i);
}

// Files of directory that match pattern.
int CountFiles(const std::string& directory, const char* pattern) {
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

// The shared-file counts that the install writes, as values of SharedDLLs named by path.
int CountsOf(const std::string& directory) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS) {
        return 0;
    }
    int counts = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = directory + "\\" + Numbered("f%04d.dll", i);
        counts += RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                  ERROR_SUCCESS;
    }
    return counts;
}

void RemoveFilesAndCounts(const std::string& directory) {
    ScopedRegKey key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_SET_VALUE, key.Receive());
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = directory + "\\" + Numbered("f%04d.dll", i);
        DeleteFileA(path.c_str());
        if (key.IsValid()) {
            RegDeleteValueA(key.Get(), path.c_str());
        }
    }
}

// A setup directory: tamrock.exe and its two lists.
struct Setup {
    test::TempDir dir;
    std::string Exe() const { return dir / "tamrock.exe"; }
};

void MakeSetup(const Setup& setup, const std::string& exe, const std::string& files,
               const std::string& drivers) {
    if (!CopyFileA(exe.c_str(), setup.Exe().c_str(), FALSE)) {
        test::Fail("could not copy %s (error %lu)", exe.c_str(), GetLastError());
    }
    test::WriteFileBytes(setup.dir / "ODBCFile.dat", files);
    test::WriteFileBytes(setup.dir / "ODBCSrce.dat", drivers);
}

void Copy(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
        test::Fail("could not copy %s to %s (error %lu)", from.c_str(), to.c_str(), GetLastError());
    }
}

// Runs commandLine; false (with a line saying why) when it did not end in time or ended
// with another exit code than expected.
bool Run(const std::string& commandLine, double* seconds, bool checkExitCode = true) {
    test::RunResult result;
    *seconds = bench::Time([&] { result = test::RunProgram(commandLine, 600000); });
    if (!result.finished || (checkExitCode && result.exitCode != 0)) {
        std::printf("  %s: %s\n", result.finished ? "exit code" : "time-out", commandLine.c_str());
        if (result.finished) {
            std::printf("    ended with %lu\n", result.exitCode);
        }
        return false;
    }
    return true;
}

// The rounds' times of one contender: the work and its start-up alone.
struct Side {
    std::vector<double> work;
    std::vector<double> startUp;
    std::vector<double> Net() const {
        std::vector<double> net;
        for (size_t i = 0; i < work.size(); ++i) {
            net.push_back(work[i] - startUp[i]);
        }
        return net;
    }
};

void Print(const char* title, const char* ours, const char* theirs, const Side& a, const Side& b,
           int units, const char* unit, double goal) {
    const bench::Ratio r = bench::CompareRounds(a.Net(), b.Net());
    std::printf("%s:\n", title);
    std::printf("  %-18s %9.1f us per %s (start-up %.1f ms)\n", ours, r.oursMedian / units * 1e6,
                unit, bench::Median(a.startUp) * 1e3);
    std::printf("  %-18s %9.1f us per %s (start-up %.1f ms)\n", theirs,
                r.theirsMedian / units * 1e6, unit, bench::Median(b.startUp) * 1e3);
    std::printf("  %s / %s: %s; goal at most %.1f: %s\n", ours, theirs,
                bench::Describe(r, a.work.size()).c_str(), goal,
                r.ratio <= goal ? "reached" : "NOT reached");
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string exe = argc > 2 ? std::string(argv[2]) : test::WinPath(TAMROCK_EXE);
    if (rounds < 1) {
        std::printf("usage: run_bench [rounds] [tamrock.exe]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool ok = true;
    try {
        const std::string installed = SystemDir() + "\\" + kFileFolder;
        const std::string driverDir = SystemDir() + "\\" + kDriverFolder;
        CreateDirectoryA(installed.c_str(), nullptr);
        CreateDirectoryA(driverDir.c_str(), nullptr);
        RemoveFilesAndCounts(installed);
        test::TempDir source;
        test::TempDir emptySource;
        CreateDirectoryA((source / kFileFolder).c_str(), nullptr);
        CreateDirectoryA((emptySource / kFileFolder).c_str(), nullptr);
        std::string files;
        for (int i = 0; i < kFiles; ++i) {
            const std::string entry = std::string(kFileFolder) + "\\" + Numbered("f%04d.dll", i);
            files += entry + "\r\n";
            Copy(test::WinPath(SAMPLE_DLL), source / entry);
        }
        std::string drivers;
        // Each driver a library of its own that imports the ODBC installer, as a driver's
        // setup library does: its chain holds eight system libraries under Wine.
        for (int i = 0; i < kDrivers; ++i) {
            const std::string driver = std::string(kDriverFolder) + "\\" + Numbered("d%03d.dll", i);
            Copy(test::WinPath(SAMPLE_SETUP_DLL), SystemDir() + "\\" + driver);
            drivers += DriverName(i) + "|Driver=" + driver + "\r\n";
        }
        Setup withFiles;
        Setup withDrivers;
        Setup withBoth;
        Setup empty;
        MakeSetup(withFiles, exe, files, "");
        MakeSetup(withDrivers, exe, "", drivers);
        MakeSetup(withBoth, exe, files, drivers);
        MakeSetup(empty, exe, "", "");
        const auto tamrock = [&](const Setup& setup, const std::string& options) {
            return "\"" + setup.Exe() + "\" " + source.Path() +
                   "|||/SILENT /SUPPRESSMSGBOXES /EXITCODES " + options;
        };
        const std::string copy =
            "cmd /c copy /y " + (source / kFileFolder) + "\\*.dll " + installed + "\\ >nul";
        const std::string copyNothing =
            "cmd /c copy /y " + (emptySource / kFileFolder) + "\\*.dll " + installed + "\\ >nul";
        const std::string del = "cmd /c del /q " + installed + "\\*.dll";
        const std::string delNothing = "cmd /c del /q " + (emptySource / kFileFolder) + "\\*.dll";

        Side install, uninstall, copied, deleted, preflight, plain, runPreflight, runPlain;
        double seconds = 0;
        // A first run of each kind warms the caches and registers the drivers.
        ok = Run(tamrock(withFiles, "/SHAREDCOUNTS"), &seconds) &&
             Run(tamrock(withFiles, "/SHAREDCOUNTS /UNINSTALL"), &seconds) &&
             Run(tamrock(withDrivers, "/PREFLIGHT"), &seconds) && ok;
        RemoveFilesAndCounts(installed);
        const auto tamrockSide = [&] {
            ok = Run(tamrock(empty, "/SHAREDCOUNTS"), &seconds) && ok;
            install.startUp.push_back(seconds);
            ok = Run(tamrock(withFiles, "/SHAREDCOUNTS"), &seconds) && ok;
            install.work.push_back(seconds);
            if (CountFiles(installed, "*.dll") != kFiles || CountsOf(installed) != kFiles) {
                std::printf("  the install left %d files and %d counts\n",
                            CountFiles(installed, "*.dll"), CountsOf(installed));
                ok = false;
            }
            ok = Run(tamrock(empty, "/SHAREDCOUNTS /UNINSTALL"), &seconds) && ok;
            uninstall.startUp.push_back(seconds);
            ok = Run(tamrock(withFiles, "/SHAREDCOUNTS /UNINSTALL"), &seconds) && ok;
            uninstall.work.push_back(seconds);
            if (CountFiles(installed, "*.dll") != 0 || CountsOf(installed) != 0) {
                std::printf("  the uninstall left %d files and %d counts\n",
                            CountFiles(installed, "*.dll"), CountsOf(installed));
                ok = false;
            }
            RemoveFilesAndCounts(installed);
        };
        const auto cmdSide = [&] {
            // cmd's copy of nothing ends with 1 ("file not found").
            ok = Run(copyNothing, &seconds, false) && ok;
            copied.startUp.push_back(seconds);
            ok = Run(copy, &seconds) && ok;
            copied.work.push_back(seconds);
            if (CountFiles(installed, "*.dll") != kFiles) {
                std::printf("  cmd's copy left %d files\n", CountFiles(installed, "*.dll"));
                ok = false;
            }
            ok = Run(delNothing, &seconds, false) && ok;
            deleted.startUp.push_back(seconds);
            ok = Run(del, &seconds) && ok;
            deleted.work.push_back(seconds);
            if (CountFiles(installed, "*.dll") != 0) {
                std::printf("  cmd's del left %d files\n", CountFiles(installed, "*.dll"));
                ok = false;
            }
            RemoveFilesAndCounts(installed);
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                tamrockSide();
                cmdSide();
            } else {
                cmdSide();
                tamrockSide();
            }
            // The listed files up to date for the runs that list them.
            ok = Run(tamrock(withFiles, ""), &seconds) && ok;
            ok = Run(tamrock(empty, ""), &seconds) && ok;
            for (Side* side : {&preflight, &plain, &runPreflight, &runPlain}) {
                side->startUp.push_back(seconds);
            }
            for (int turn = 0; turn < 2; ++turn) {
                const bool checked = (round + turn) % 2 == 0;
                const char* options = checked ? "/PREFLIGHT" : "";
                ok = Run(tamrock(withBoth, options), &seconds) && ok;
                (checked ? runPreflight : runPlain).work.push_back(seconds);
                ok = Run(tamrock(withDrivers, options), &seconds) && ok;
                (checked ? preflight : plain).work.push_back(seconds);
            }
            RemoveFilesAndCounts(installed);
        }
        benchrun::RemoveDrivers(kDriverName, kDrivers);
        for (int i = 0; i < kDrivers; ++i) {
            DeleteFileA((driverDir + "\\" + Numbered("d%03d.dll", i)).c_str());
        }
        RemoveDirectoryA(driverDir.c_str());
        RemoveDirectoryA(installed.c_str());

        std::printf("tamrock %s, %d rounds, start-up taken off (the same command on empty lists)\n",
                    exe.c_str(), rounds);
        Print("fresh install of 1000 files with /SHAREDCOUNTS", "tamrock", "cmd /c copy", install,
              copied, kFiles, "file", 2.0);
        Print("their uninstall", "tamrock /UNINSTALL", "cmd /c del", uninstall, deleted, kFiles,
              "file", 2.5);
        Print("a run of 1000 listed files up to date and 100 drivers", "with /PREFLIGHT", "without",
              runPreflight, runPlain, kDrivers, "driver", 1.2);
        Print("100 drivers alone", "with /PREFLIGHT", "without", preflight, plain, kDrivers,
              "driver", 1.2);
    } catch (const test::Failure& failure) {
        std::printf("failed: %s\n", failure.what());
        return 1;
    }
    if (!ok) {
        std::printf("(a run went wrong, see above)\n");
    }
    return ok ? 0 : 1;
}
