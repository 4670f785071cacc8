/*
 * Times work with the performance counter and reduces the timings to single figures. TimeRuns
 * calls Time for each run, and Time subtracts two readings of Now.
 */
#include "bench/common/bench_clock.h"

#include <windows.h>

#include <algorithm>

namespace bench {

double Now() {
    // Read once and kept, because the counter's frequency is fixed while the system runs.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

double Time(const std::function<void()>& work) {
    const double start = Now();
    work();
    return Now() - start;
}

std::vector<double> TimeRuns(int runs, const std::function<void(int run)>& work) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        seconds.push_back(Time([&] { work(run); }));
    }
    return seconds;
}

double Best(const std::vector<double>& seconds) {
    return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
}

double Mean(const std::vector<double>& seconds) {
    double sum = 0;
    for (double s : seconds) {
        sum += s;
    }
    return seconds.empty() ? 0 : sum / seconds.size();
}

// Takes its list by value, so that sorting leaves the caller's timings in round order. For 4, 1,
// 3, 2 the sorted middle pair is 2 and 3, giving 2.5.
double Median(std::vector<double> seconds) {
    if (seconds.empty()) {
        return 0;
    }
    std::sort(seconds.begin(), seconds.end());
    const size_t middle = seconds.size() / 2;
    return seconds.size() % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
}

} // namespace bench
