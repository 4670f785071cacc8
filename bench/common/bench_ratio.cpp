/*
 * Compares two sets of timings by their medians and by the spread of the round-by-round ratios,
 * and puts the result into words.
 */
#include "bench/common/bench_ratio.h"

#include "bench/common/bench_clock.h"

#include <algorithm>
#include <cstdio>

namespace bench {

Ratio CompareRounds(const std::vector<double>& ours, const std::vector<double>& theirs) {
    Ratio r;
    r.oursMedian = Median(ours);
    r.theirsMedian = Median(theirs);
    // A ratio of medians, not a median of ratios: ours 2, 6 against theirs 1, 2 gives 4 / 1.5,
    // about 2.67, with rounds 2 to 3.
    r.ratio = r.theirsMedian > 0 ? r.oursMedian / r.theirsMedian : 0;
    // Rounds without a partner count in the medians but not in the spread.
    const size_t rounds = std::min(ours.size(), theirs.size());
    for (size_t i = 0; i < rounds; ++i) {
        const double each = theirs[i] > 0 ? ours[i] / theirs[i] : 0;
        r.lowest = i == 0 ? each : std::min(r.lowest, each);
        r.highest = i == 0 ? each : std::max(r.highest, each);
    }
    return r;
}

std::string Describe(const Ratio& ratio, size_t rounds) {
    char text[128];
    std::snprintf(text, sizeof text, "ratio %.2f (rounds %.2f-%.2f, %u round%s)", ratio.ratio,
                  ratio.lowest, ratio.highest, static_cast<unsigned>(rounds),
                  rounds == 1 ? "" : "s");
    return text;
}

} // namespace bench
