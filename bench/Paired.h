#pragma once
// Ours beside its reference in one process: the two run alternately, round after round, each
// round timing both once (a round may repeat each body a few times to reach a measurable span),
// and the table prints the median times and the ratio ours / reference over the rounds (min and
// median), with the goal for that work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// Times of one body, in seconds, of repeat calls divided by repeat. `prepare` runs before each
// call outside the timing.
inline double TimeOnce(const std::function<void()> &body, const std::function<void()> &prepare, int repeat)
{
    double total = 0;
    for (int i = 0; i < repeat; ++i) {
        if (prepare)
            prepare();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const auto t1 = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
    }
    return total / repeat;
}

struct TPair {
    std::string work;
    std::function<void()> ours, reference;
    std::function<void()> prepareOurs, prepareReference;  // untimed, before each call
    double goal = 0;  // the ratio to reach, 0 for none
    int rounds = 15;
    int repeat = 1;
};

inline void PrintHeader()
{
    std::printf("%-48s %12s %12s %9s %9s %6s\n", "work", "ours ms", "ref ms", "min", "median", "goal");
    std::fflush(stdout);
}

// Runs the pair and prints its line; returns the median ratio.
inline double RunPair(const TPair &p)
{
    // One untimed call of each first: plans, caches and pools are built outside the rounds.
    TimeOnce(p.ours, p.prepareOurs, 1);
    TimeOnce(p.reference, p.prepareReference, 1);
    std::vector<double> ours, ref, ratio;
    for (int r = 0; r < p.rounds; ++r) {
        // Alternate which goes first so neither always meets the warmer cache.
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = TimeOnce(p.ours, p.prepareOurs, p.repeat);
            b = TimeOnce(p.reference, p.prepareReference, p.repeat);
        } else {
            b = TimeOnce(p.reference, p.prepareReference, p.repeat);
            a = TimeOnce(p.ours, p.prepareOurs, p.repeat);
        }
        ours.push_back(a);
        ref.push_back(b);
        ratio.push_back(b > 0 ? a / b : 0);
    }
    const double med = Median(ratio);
    char goal[16] = "-";
    if (p.goal > 0)
        std::snprintf(goal, sizeof goal, "%.1f", p.goal);
    std::printf("%-48s %12.4f %12.4f %9.2f %9.2f %6s\n", p.work.c_str(), Median(ours) * 1e3, Median(ref) * 1e3,
                *std::min_element(ratio.begin(), ratio.end()), med, goal);
    std::fflush(stdout);
    return med;
}

}  // namespace bench
