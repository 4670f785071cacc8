// What /ROLLBACK costs a run that succeeds: whole runs of tamrock.exe installing 1,000
// listed files over older versions of them and registering 10 drivers with the system's
// ODBC installer, with /ROLLBACK (the former files' bytes kept in one keep file and the
// files' phase journaled, both flushed, before the first install; each driver journaled
// and flushed before its registration) and without, in rounds that alternate which goes first.
// Every run meets the older files: they are put back before it, outside the time. Prints both
// medians and their ratio (goal: at most 1.15).
#include "bench/app/run_fixture.h"
#include "bench/common/bench_clock.h"
#include "bench/common/bench_ratio.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 1000;
constexpr int kDrivers = 10;
const char kSubdirectory[] = "tamrock-rollback-bench";
const char kDriverName[] = "Tamrock rollback bench driver %02d";

std::string FileName(int i) {
    return benchrun::Numbered("r%04d.dll", i);
}

std::string DriverName(int i) {
    return benchrun::Numbered(kDriverName, i);
}

} // namespace

int main() {
    const std::string older = test::WinPath(OLD_DLL);
    const std::string newer = test::WinPath(NEW_DLL);
    test::TempDir setup;
    test::TempDir source;
    const std::string exe = setup / "tamrock.exe";
    if (!CopyFileA(test::WinPath(TAMROCK_EXE).c_str(), exe.c_str(), FALSE)) {
        std::printf("tamrock.exe could not be copied\n");
        return 1;
    }
    const std::string installed = benchrun::SystemDir() + "\\" + kSubdirectory;
    CreateDirectoryA(installed.c_str(), nullptr);
    CreateDirectoryA((source / kSubdirectory).c_str(), nullptr);
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        const std::string entry = std::string(kSubdirectory) + "\\" + FileName(i);
        files += entry + "\r\n";
        if (!CopyFileA(newer.c_str(), (source / entry).c_str(), FALSE)) {
            std::printf("the fixture could not be made\n");
            return 1;
        }
    }
    test::WriteFileBytes(setup / "ODBCFile.dat", files);
    std::string drivers;
    for (int i = 0; i < kDrivers; ++i) {
        drivers +=
            DriverName(i) + "|Driver=" + std::string(kSubdirectory) + "\\" + FileName(i) + "\r\n";
    }
    test::WriteFileBytes(setup / "ODBCSrce.dat", drivers);

    const std::string plain =
        "\"" + exe + "\" " + source.Path() + "|||/SILENT /SUPPRESSMSGBOXES /EXITCODES";
    const std::string rollback = plain + " /ROLLBACK";
    bool allDone = true;
    const auto run = [&](const std::string& commandLine) {
        for (int i = 0; i < kFiles; ++i) {
            CopyFileA(older.c_str(), (installed + "\\" + FileName(i)).c_str(), FALSE);
        }
        test::RunResult result;
        const double seconds = bench::Time([&] { result = test::RunProgram(commandLine, 600000); });
        if (!result.finished || result.exitCode != 0) {
            std::printf("not done (exit code %lu): %s\n", result.exitCode, commandLine.c_str());
            allDone = false;
        }
        return seconds;
    };
    run(plain); // warms the caches
    const int rounds = 5;
    std::vector<double> without;
    std::vector<double> with;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            without.push_back(run(plain));
            with.push_back(run(rollback));
        } else {
            with.push_back(run(rollback));
            without.push_back(run(plain));
        }
    }
    const bench::Ratio ratio = bench::CompareRounds(with, without);
    std::printf("tamrock, %d files installed over older ones, %d drivers, %d rounds\n", kFiles,
                kDrivers, rounds);
    std::printf("  without /ROLLBACK: %7.3f s a run (median)\n", ratio.theirsMedian);
    std::printf("  with /ROLLBACK:    %7.3f s a run (median)\n", ratio.oursMedian);
    std::printf("  /ROLLBACK / without: %s (goal: at most 1.15)%s\n",
                bench::Describe(ratio, rounds).c_str(), allDone ? "" : "; some runs failed");

    benchrun::RemoveDrivers(kDriverName, kDrivers);
    for (int i = 0; i < kFiles; ++i) {
        DeleteFileA((installed + "\\" + FileName(i)).c_str());
    }
    RemoveDirectoryA(installed.c_str());
    return allDone ? 0 : 1;
}
