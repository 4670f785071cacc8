// The one clock of the benchmarks: seconds from the performance counter, and the
// best or the mean of a few timed runs.
#pragma once

#include <functional>
#include <vector>

namespace bench {

// Seconds since an arbitrary start. Only differences mean anything:
//     const double start = bench::Now(); Work(); const double seconds = bench::Now() - start;
double Now();

// Seconds that work took, once.
double Time(const std::function<void()>& work);

// The seconds of each of runs runs of work, in order; work gets the index of the run.
std::vector<double> TimeRuns(int runs, const std::function<void(int run)>& work);

// The smallest (the run least disturbed by the rest of the machine) and the mean of
// timed runs; both 0 for no runs.
double Best(const std::vector<double>& seconds);
double Mean(const std::vector<double>& seconds);
// The middle one of timed runs (the mean of the two middle ones for an even count).
double Median(std::vector<double> seconds);

} // namespace bench
