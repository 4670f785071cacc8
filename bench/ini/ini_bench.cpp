// Looks up a key in the last section of a 100,000-line INI file with ReadIniValue and
// with GetPrivateProfileStringA, in the same run. The pump step that ReadIniValue takes
// before every line is counted apart: the benchmark's own PumpMessages stands in for the
// library's (bench/ini/counting_pump.h). The verdict compares the reader's own work (the
// step only counted) with the system's first lookup of a file it has not cached, round
// by round (a fresh copy of the file for each round, the two taking turns going first),
// as the ratio of the medians with the rounds' spread. The lookup with the real step is
// timed too, and what the steps took of it.
//   ini_bench [rounds]
// Run it as bench/run does: the program and Wine's server on one CPU.
#include "bench/common/bench_clock.h"
#include "bench/common/bench_ratio.h"
#include "bench/ini/counting_pump.h"
#include "setup/ini/ini_reader.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kKeysPerSection = 9; // each section: its header and nine key lines
constexpr int kPumpRuns = 3;       // the lookups with the real step take seconds each

bool WriteText(const std::string& path, const std::string& text) {
    ScopedStdioFile out(std::fopen(path.c_str(), "wb"));
    return out.IsValid() && std::fwrite(text.data(), 1, text.size(), out.Get()) == text.size() &&
           std::fflush(out.Get()) == 0;
}

void PrintTime(const char* what, double seconds) {
    std::printf("  %-52s %9.2f ms  (%7.3f us/line)\n", what, seconds * 1e3, seconds * 1e6 / kLines);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    if (rounds <= 0) {
        std::printf("usage: ini_bench [rounds]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const test::TempDir dir; // the files go with it

    // 10,000 sections of ten lines; the key sought is the last line of the last one.
    std::string text;
    text.reserve(kLines * 24);
    int sections = 0;
    for (int line = 0; line < kLines; ++sections) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "[Section%05d]\r\n", sections);
        text += buffer;
        ++line;
        for (int k = 0; k < kKeysPerSection && line < kLines; ++k, ++line) {
            std::snprintf(buffer, sizeof buffer, "Key%d=Value %d %d\r\n", k, sections, k);
            text += buffer;
        }
    }
    char section[32];
    std::snprintf(section, sizeof section, "Section%05d", sections - 1);
    const char* const key = "Key8";

    // The system's reader keeps parsed files in a cache: a copy of the file of its own
    // for every round gives its first (parsing) lookups.
    std::vector<std::string> files;
    for (int i = 0; i < rounds; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "ini_bench_%lx_%d.ini", GetCurrentProcessId(), i);
        files.push_back(dir / name);
        if (!WriteText(files.back(), text)) {
            std::printf("cannot write %s\n", files.back().c_str());
            return 1;
        }
    }
    std::printf("file: %s, %d lines, %zu bytes, CR LF; key [%s] %s on the last line\n",
                files[0].c_str(), kLines, text.size(), section, key);

    CString ours;
    std::string theirs;
    auto profileLookup = [&](const std::string& file) {
        char value[256] = {};
        GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
        theirs = value;
    };
    counting_pump::TakeRealSteps(false);
    counting_pump::Reset();
    std::vector<double> reader;
    std::vector<double> profileFirst;
    for (int round = 0; round < rounds; ++round) {
        const std::string& file = files[static_cast<size_t>(round)];
        auto timeReader = [&] {
            reader.push_back(
                bench::Time([&] { ours = ReadIniValue(files[0].c_str(), section, key); }));
        };
        auto timeProfile = [&] {
            profileFirst.push_back(bench::Time([&] { profileLookup(file); }));
        };
        if (round % 2 == 0) {
            timeReader();
            timeProfile();
        } else {
            timeProfile();
            timeReader();
        }
    }
    const long stepsPerLookup = counting_pump::Steps() / rounds;

    counting_pump::TakeRealSteps(true);
    counting_pump::Reset();
    const double withPump = bench::Median(
        bench::TimeRuns(kPumpRuns, [&](int) { ReadIniValue(files[0].c_str(), section, key); }));
    const double inPump = counting_pump::SecondsInRealSteps() / kPumpRuns;

    const bool same = theirs == ours.Str();
    std::printf("values: ReadIniValue \"%s\", GetPrivateProfileStringA \"%s\"%s\n",
                static_cast<const char*>(ours), theirs.c_str(), same ? "" : "  MISMATCH");
    std::printf("pump steps per lookup: %ld\n", stepsPerLookup);
    const bench::Ratio verdict = bench::CompareRounds(reader, profileFirst);
    std::printf("medians of %d rounds:\n", rounds);
    PrintTime("ReadIniValue, the pump step only counted", verdict.oursMedian);
    PrintTime("GetPrivateProfileStringA, first lookup of a file", verdict.theirsMedian);
    std::printf("medians of %d runs:\n", kPumpRuns);
    PrintTime("ReadIniValue, with the library's pump step", withPump);
    PrintTime("  of which inside the pump steps (mean)", inPump);
    std::printf("ReadIniValue without the pump step / GetPrivateProfileStringA first lookup:\n"
                "  %s\n",
                bench::Describe(verdict, reader.size()).c_str());
    std::printf("ReadIniValue with the pump step / GetPrivateProfileStringA first lookup: %.1f\n",
                withPump / verdict.theirsMedian);
    return same ? 0 : 1;
}
