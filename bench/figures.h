// What every benchmark's figures are made of: times on the steady clock,
// the median of a figure's runs, and a figure over its baseline.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle value (the upper of the two middle ones of an even count); 0
// for no runs at all.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// value / base, or 0 where the baseline measured nothing.
inline double ratio(double value, double base) { return base > 0 ? value / base : 0; }

}  // namespace bench
