#pragma once

#include <functional>
#include <string>
#include <vector>

namespace skm {

// A ratio of two timings taken side by side: samples of `ours` and `other`
// alternate (ours first in even pairs, other first in odd ones), so that
// whatever the machine does meanwhile falls on both alike, and the ratio of
// each pair is kept. The median of those ratios is the figure; their
// quartiles are its spread.
enum class Clock { Wall, ThreadCpu };

struct PairedRatio {
    double median;
    double lowQuartile;
    double highQuartile;
    double oursNs;  // median time of one call of each
    double otherNs;
    int pairs;
};

struct PairedOptions {
    int pairs = 31;
    double minSampleSeconds = 0.004;  // each sample repeats a call until it lasts this long
    Clock clock = Clock::Wall;
    double otherAtLeastSeconds = 0.0;  // each sample of `other` counted at least this long
};

PairedRatio MeasurePaired(const std::function<void()>& ours, const std::function<void()>& other,
                          const PairedOptions& options = {});

// `ratio <name> <median> (target <= <target>) spread <q1>-<q3> over <n> pairs`
void PrintRatio(const std::string& name, const PairedRatio& r, double target);

}  // namespace skm
