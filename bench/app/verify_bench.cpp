// What /VERIFY costs: whole runs of tamrock.exe on a setup folder of 1,000 listed files
// (installed, so up to date) and 10 registered drivers, the check against the dry run
// (/WHATIF) of the same folder, in rounds that alternate which goes first; and the check
// of 100 against 1,000 of the files, each less the run of an empty list (the program's
// start and the drivers), for the cost per file. The check decides less than the dry
// run (no copy to foretell, no holder to probe), so its ratio should stay at or below 1,
// and its cost per file should not grow with the number of files.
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
constexpr int kFewFiles = 100;
constexpr int kDrivers = 10;
constexpr int kRounds = 5;
const char kSubdirectory[] = "tamrock-verify-bench";
const char kDriverName[] = "Tamrock verify bench driver %02d";

std::string Entry(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\f%04d.dll", kSubdirectory, i);
    return name;
}

std::string FileList(int files) {
    std::string list;
    for (int i = 0; i < files; ++i) {
        list += Entry(i) + "\r\n";
    }
    return list;
}

} // namespace

int main() {
    const std::string sample = test::WinPath(SAMPLE_DLL);
    test::TempDir setup;
    test::TempDir source;
    test::TempDir logs;
    const std::string exe = setup / "tamrock.exe";
    if (!CopyFileA(test::WinPath(TAMROCK_EXE).c_str(), exe.c_str(), FALSE)) {
        std::printf("tamrock.exe could not be copied\n");
        return 1;
    }
    const std::string installed = benchrun::SystemDir() + "\\" + kSubdirectory;
    CreateDirectoryA(installed.c_str(), nullptr);
    CreateDirectoryA((source / kSubdirectory).c_str(), nullptr);
    for (int i = 0; i < kFiles; ++i) {
        CopyFileA(sample.c_str(), (source / Entry(i)).c_str(), FALSE);
    }
    std::string drivers;
    for (int i = 0; i < kDrivers; ++i) {
        drivers += benchrun::Numbered(kDriverName, i) + "|Driver=" + Entry(i) + "\r\n";
    }
    test::WriteFileBytes(setup / "ODBCSrce.dat", drivers);

    const std::string program = "\"" + exe + "\" " + source.Path() + "|||/SILENT /SUPPRESSMSGBOXES";
    const auto run = [&](const std::string& options) {
        const std::string commandLine = program + " " + options + " /LOG=" + (logs / "bench.log");
        DWORD exitCode = 0;
        const double seconds = bench::Time([&] {
            const test::RunResult result = test::RunProgram(commandLine, 600000);
            if (!result.finished) {
                std::printf("time-out: %s\n", commandLine.c_str());
            }
            exitCode = result.exitCode;
        });
        return std::make_pair(seconds, exitCode);
    };
    // The real install puts every file in place and registers the drivers; it also warms
    // the caches.
    test::WriteFileBytes(setup / "ODBCFile.dat", FileList(kFiles));
    run("");
    if (run("/VERIFY").second != 0) {
        std::printf("the check after the install did not find everything present\n");
        return 1;
    }

    std::vector<double> verify;
    std::vector<double> whatIf;
    // Each round runs both, the one that goes first taking turns.
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            verify.push_back(run("/VERIFY").first);
            whatIf.push_back(run("/WHATIF").first);
        } else {
            whatIf.push_back(run("/WHATIF").first);
            verify.push_back(run("/VERIFY").first);
        }
    }
    std::vector<double> few;
    std::vector<double> none;
    std::vector<double> many;
    for (int round = 0; round < kRounds; ++round) {
        test::WriteFileBytes(setup / "ODBCFile.dat", "");
        none.push_back(run("/VERIFY").first);
        test::WriteFileBytes(setup / "ODBCFile.dat", FileList(kFewFiles));
        few.push_back(run("/VERIFY").first);
        test::WriteFileBytes(setup / "ODBCFile.dat", FileList(kFiles));
        many.push_back(run("/VERIFY").first);
    }

    std::printf("tamrock /VERIFY, %d listed files (all up to date), %d drivers, %d rounds\n",
                kFiles, kDrivers, kRounds);
    std::printf("  /VERIFY: %8.3f s a run (median; fastest %.3f s)\n", bench::Median(verify),
                bench::Best(verify));
    std::printf("  /WHATIF: %8.3f s a run (median; fastest %.3f s)\n", bench::Median(whatIf),
                bench::Best(whatIf));
    std::printf("  /VERIFY / /WHATIF: %s (goal: at most 1.0)\n",
                bench::Describe(bench::CompareRounds(verify, whatIf), verify.size()).c_str());
    const double base = bench::Median(none);
    const double perFew = (bench::Median(few) - base) / kFewFiles;
    const double perMany = (bench::Median(many) - base) / kFiles;
    std::printf("  empty list %.3f s; %d files %.3f s; %d files %.3f s (medians)\n", base,
                kFewFiles, bench::Median(few), kFiles, bench::Median(many));
    std::printf("  per file, the empty list's run taken off: %.3f ms at %d, %.3f ms at %d; "
                "ratio %.2f (goal: about 1, linear)\n",
                perFew * 1000, kFewFiles, perMany * 1000, kFiles,
                perFew > 0 ? perMany / perFew : 0.0);

    benchrun::RemoveDrivers(kDriverName, kDrivers);
    for (int i = 0; i < kFiles; ++i) {
        DeleteFileA((installed + "\\" + Entry(i).substr(sizeof kSubdirectory)).c_str());
    }
    RemoveDirectoryA(installed.c_str());
    return 0;
}
