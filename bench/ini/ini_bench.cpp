// Looks up a key in the last section of a 100,000-line INI file with ReadIniValue and
// with GetPrivateProfileStringA, in the same run. The pump step that ReadIniValue takes
// before every line is counted apart: the benchmark's own PumpMessages stands in for the
// library's (bench/ini/counting_pump.h), so the time spent in the real step during the
// lookup is measured, and the same lookup runs again with the step only counted, which
// leaves the reader's own cost. Prints its figures;
// run it under Wine by hand.
#include "bench/common/bench_clock.h"
#include "bench/ini/counting_pump.h"
#include "setup/ini/ini_reader.h"
#include "setup/system/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kKeysPerSection = 9; // each section: its header and nine key lines
constexpr int kRuns = 5;

struct Timing {
    double best = 0; // seconds
    double mean = 0;
};

// Runs f kRuns times; f gets the index of the run.
template <typename F> Timing Time(F f) {
    const std::vector<double> runs = bench::TimeRuns(kRuns, f);
    return Timing{bench::Best(runs), bench::Mean(runs)};
}

void PrintRow(const char* what, double best, double mean) {
    std::printf("  %-50s", what);
    if (best > 0) {
        std::printf(" best %9.2f ms", best * 1e3);
    } else {
        std::printf("                 ");
    }
    std::printf("  mean %9.2f ms  (%7.3f us/line)\n", mean * 1e3, mean * 1e6 / kLines);
}

void Print(const char* what, const Timing& t) {
    PrintRow(what, t.best, t.mean);
}

bool WriteText(const std::string& path, const std::string& text) {
    ScopedStdioFile out(std::fopen(path.c_str(), "wb"));
    return out.IsValid() && std::fwrite(text.data(), 1, text.size(), out.Get()) == text.size() &&
           std::fflush(out.Get()) == 0;
}

} // namespace

int main() {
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

    // The system's reader keeps parsed files in a cache: one copy of the file per run
    // gives its first (parsing) lookups, the first copy again its cached ones.
    std::vector<std::string> files;
    for (int i = 0; i < kRuns; ++i) {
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
    counting_pump::TakeRealSteps(true);
    counting_pump::Reset();
    const Timing withPump = Time([&](int) { ours = ReadIniValue(files[0].c_str(), section, key); });
    const long pumpsPerLookup = counting_pump::Steps() / kRuns;
    const double pumpInLookup = counting_pump::SecondsInRealSteps() / kRuns; // mean seconds

    counting_pump::TakeRealSteps(false);
    const Timing withoutPump = Time([&](int) { ReadIniValue(files[0].c_str(), section, key); });

    std::string theirs;
    auto profileLookup = [&](const std::string& file) {
        char value[256] = {};
        GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
        theirs = value;
    };
    const Timing profileFirst = Time([&](int run) { profileLookup(files[run]); });
    const Timing profileCached = Time([&](int) { profileLookup(files[0]); });

    const bool same = theirs == ours.Str();
    std::printf("values: ReadIniValue \"%s\", GetPrivateProfileStringA \"%s\"%s\n",
                static_cast<const char*>(ours), theirs.c_str(), same ? "" : "  MISMATCH");
    std::printf("pump steps per lookup: %ld\n", pumpsPerLookup);
    std::printf("times (%d runs each):\n", kRuns);
    Print("ReadIniValue, with the library's pump step", withPump);
    PrintRow("  of which inside the pump steps", 0, pumpInLookup);
    PrintRow("  of which the reader itself", 0, withPump.mean - pumpInLookup);
    Print("ReadIniValue, pump step only counted", withoutPump);
    Print("GetPrivateProfileStringA, first lookup of a file", profileFirst);
    Print("GetPrivateProfileStringA, cached file", profileCached);
    std::printf("ratios (best runs):\n");
    std::printf("  ReadIniValue / GetPrivateProfileStringA first           %9.1f\n",
                withPump.best / profileFirst.best);
    std::printf("  ReadIniValue without pump / GetPrivateProfileStringA first %6.1f\n",
                withoutPump.best / profileFirst.best);
    std::printf("  ReadIniValue / GetPrivateProfileStringA cached          %9.1f\n",
                withPump.best / profileCached.best);
    std::printf("  ReadIniValue without pump / GetPrivateProfileStringA cached %5.1f\n",
                withoutPump.best / profileCached.best);
    std::printf("  share of the pump steps in ReadIniValue (means)         %8.1f %%\n",
                100.0 * pumpInLookup / withPump.mean);
    return same ? 0 : 1;
}
