/*
 * Compares the speed of two functions by running them in alternating pairs and taking quartiles of
 * the per-pair ratios. CallsFor first fixes how many calls make one sample of each function,
 * Sample then times that many, and Quantile condenses the results. MeasurePaired needs at least
 * one pair, because Quantile cannot work on an empty list.
 */
#include "bench/PairedRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace skm {

namespace {

// ThreadCpu counts the calling thread's processor time, so work handed to other threads is not in
// it.
double Now(Clock clock) {
    timespec t{};
    clock_gettime(clock == Clock::Wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds per call, over `calls` calls.
double Sample(const std::function<void()>& f, long calls, Clock clock) {
    const double start = Now(clock);
    for (long i = 0; i < calls; ++i) f();
    return (Now(clock) - start) / static_cast<double>(calls);
}

// Grows the batch fourfold until it lasts a quarter of the target, then scales up. For 4 ms and a
// 10 us call, 256 calls are the first to pass 1 ms, and the answer is 400. A call longer than the
// target still gives at least 1.
long CallsFor(const std::function<void()>& f, double seconds, Clock clock) {
    long calls = 1;
    for (;;) {
        const double start = Now(clock);
        for (long i = 0; i < calls; ++i) f();
        const double took = Now(clock) - start;
        if (took >= seconds / 4) {
            return std::max(1L, std::lround(seconds / (took / static_cast<double>(calls))));
        }
        calls *= 4;
    }
}

// Interpolates between neighbours: with 31 values, q = 0.25 falls at 7.5, halfway between v[7] and
// v[8]. Takes a copy because it sorts.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (at - static_cast<double>(low)) * (v[high] - v[low]);
}

}  // namespace

PairedRatio MeasurePaired(const std::function<void()>& ours, const std::function<void()>& other,
                          const PairedOptions& options) {
    const long oursCalls = CallsFor(ours, options.minSampleSeconds, options.clock);
    const long otherCalls = CallsFor(other, options.minSampleSeconds, options.clock);
    std::vector<double> ratios;
    std::vector<double> oursTimes;
    std::vector<double> otherTimes;
    for (int p = 0; p < options.pairs; ++p) {
        double a;
        double b;
        if (p % 2 == 0) {
            a = Sample(ours, oursCalls, options.clock);
            b = Sample(other, otherCalls, options.clock);
        } else {
            b = Sample(other, otherCalls, options.clock);
            a = Sample(ours, oursCalls, options.clock);
        }
        // Applied before the ratio, so a raised `b` lowers a / b as well as entering the reported
        // median.
        b = std::max(b, options.otherAtLeastSeconds);
        ratios.push_back(a / b);
        oursTimes.push_back(a);
        otherTimes.push_back(b);
    }
    return {Quantile(ratios, 0.5),          Quantile(ratios, 0.25),          Quantile(ratios, 0.75),
            1e9 * Quantile(oursTimes, 0.5), 1e9 * Quantile(otherTimes, 0.5), options.pairs};
}

void PrintRatio(const std::string& name, const PairedRatio& r, double target) {
    std::printf("ratio %s %.3f (target <= %g) spread %.3f-%.3f over %d pairs\n", name.c_str(),
                r.median, target, r.lowQuartile, r.highQuartile, r.pairs);
    // Shows the line at once even when stdout is a pipe or a file, which is otherwise buffered in
    // blocks.
    std::fflush(stdout);
}

}  // namespace skm
