// A benchmark's verdict: the ratio of the medians of two contenders timed in the same
// rounds, with the spread of the rounds' own ratios.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Ratio {
    double oursMedian = 0;   // seconds
    double theirsMedian = 0; // seconds
    double ratio = 0;        // oursMedian / theirsMedian
    double lowest = 0;       // the smallest of the rounds' ratios ours[i] / theirs[i]
    double highest = 0;      // the largest
};

// ours[i] and theirs[i] are the seconds of round i; both of the same length, > 0.
Ratio CompareRounds(const std::vector<double>& ours, const std::vector<double>& theirs);

// "ratio 0.44 (rounds 0.41-0.47, 5 rounds)": what every benchmark prints.
std::string Describe(const Ratio& ratio, size_t rounds);

} // namespace bench
