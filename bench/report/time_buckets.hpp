#pragma once

#include <algorithm>
#include <cstddef>

namespace mppt::report {

// Stretches of equal length over [0, duration_s) into which a plot gathers
// host steps: the bucket of a time, times before 0 in the first and times
// past the end in the last. Every envelope of a run (the run's plot, the
// comparison's) buckets time with this.
class TimeBuckets {
public:
    TimeBuckets(double duration_s, std::size_t count)
        : count_(std::max<std::size_t>(count, 1)),
          per_second_(duration_s > 0.0 ? static_cast<double>(count_) / duration_s : 0.0) {}

    std::size_t count() const noexcept { return count_; }
    std::size_t index(double t_s) const noexcept {
        const double x = t_s * per_second_;
        return x > 0.0 ? std::min(static_cast<std::size_t>(x), count_ - 1) : std::size_t{0};
    }

private:
    std::size_t count_;
    double per_second_;
};

}  // namespace mppt::report
