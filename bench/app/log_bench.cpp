// What tamrock's log costs: whole runs of tamrock.exe with 1,000 listed files, of which
// 990 are up to date in the system directory and 10 are installed afresh by every run,
// and 100 drivers registered with the system's ODBC installer, once with /LOG and once
// without, in rounds that alternate which goes first. Prints the median and the fastest
// of each, the log's share (the median of each round's ratio of the two), and the time of
// the log writer alone for as many lines, which other work on the machine hardly touches.
#include "app/run_log.h"
#include "bench/app/run_fixture.h"
#include "bench/common/bench_clock.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 1000;
constexpr int kFreshFiles = 10; // installed by every run
constexpr int kDrivers = 100;
constexpr int kRounds = 10;
const char kSubdirectory[] = "tamrock-log-bench";
const char kDriverName[] = "Tamrock log bench driver %03d";

std::string FileName(int i) {
    return benchrun::Numbered("f%04d.dll", i);
}

std::string DriverName(int i) {
    return benchrun::Numbered(kDriverName, i);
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
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        const std::string entry = std::string(kSubdirectory) + "\\" + FileName(i);
        files += entry + "\r\n";
        CopyFileA(sample.c_str(), (source / entry).c_str(), FALSE);
        if (i < kFiles - kFreshFiles) {
            CopyFileA(sample.c_str(), (installed + "\\" + FileName(i)).c_str(), FALSE);
        }
    }
    test::WriteFileBytes(setup / "ODBCFile.dat", files);
    std::string drivers;
    for (int i = 0; i < kDrivers; ++i) {
        drivers += DriverName(i) + "|Driver=tamtext.dll\r\n";
    }
    test::WriteFileBytes(setup / "ODBCSrce.dat", drivers);

    const std::string log = logs / "bench.log";
    const std::string plain = "\"" + exe + "\" " + source.Path() + "|||/SILENT";
    const std::string logged = plain + " /LOG=" + log;
    const auto run = [&](const std::string& commandLine) {
        for (int i = kFiles - kFreshFiles; i < kFiles; ++i) {
            DeleteFileA((installed + "\\" + FileName(i)).c_str());
        }
        return bench::Time([&] {
            if (!test::RunProgram(commandLine, 600000).finished) {
                std::printf("time-out: %s\n", commandLine.c_str());
            }
        });
    };
    run(plain); // the first run registers the drivers and warms the caches
    std::vector<double> without;
    std::vector<double> with;
    // Each round runs both, the one that goes first taking turns, so that neither gains
    // from what the other left in the caches.
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            without.push_back(run(plain));
            with.push_back(run(logged));
        } else {
            with.push_back(run(logged));
            without.push_back(run(plain));
        }
    }
    const std::string text = test::ReadFileBytes(log);
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // The writer alone, in this process: as many lines of the run's lengths, written one by
    // one as the run writes them. Free of the noise of whole runs on a busy machine.
    std::vector<std::string> logLines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        logLines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    const double writer = bench::Best(bench::TimeRuns(kRounds, [&](int) {
        RunLog again;
        again.Open((logs / "again.log").c_str());
        for (const std::string& line : logLines) {
            again.Write("file", line.c_str(), "installed", LogDetail());
        }
    }));

    const double a = bench::Median(without);
    const double b = bench::Median(with);
    const double bestA = bench::Best(without);
    const double bestB = bench::Best(with);
    // The two runs of a round follow each other, so their ratio is the least touched by
    // what else the machine does over the minutes of the benchmark.
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        ratios.push_back(with[round] / without[round]);
    }
    const double pairedCost = (bench::Median(ratios) - 1) * 100;
    std::printf("tamrock, %d listed files (%d installed per run, the rest up to date), %d drivers, "
                "%d rounds\n",
                kFiles, kFreshFiles, kDrivers, kRounds);
    std::printf("  without /LOG: %8.3f s a run (median; fastest %.3f s)\n", a,
                bench::Best(without));
    std::printf(
        "  with /LOG:    %8.3f s a run (median; fastest %.3f s; log of %d lines, %zu bytes)\n", b,
        bench::Best(with), lines, text.size());
    std::printf("  the log costs %+.1f %% (median of the rounds' ratios; goal: under 5 %%); "
                "%+.1f %% by the fastest runs, %+.1f %% by the medians\n",
                pairedCost, bestA > 0 ? (bestB / bestA - 1) * 100 : 0.0,
                a > 0 ? (b / a - 1) * 100 : 0.0);
    std::printf("  the log writer alone: %.1f ms for the %zu lines, %.2f %% of the fastest run "
                "without /LOG\n",
                writer * 1000, logLines.size(), bestA > 0 ? writer / bestA * 100 : 0.0);

    benchrun::RemoveDrivers(kDriverName, kDrivers);
    for (int i = 0; i < kFiles; ++i) {
        DeleteFileA((installed + "\\" + FileName(i)).c_str());
    }
    RemoveDirectoryA(installed.c_str());
    return 0;
}
