#pragma once

// What the comparison's plot needs of one run: per stretch of time (a
// bucket), the array's lowest and highest power over every host step in it,
// and the energy drawn and offered, whose ratio is the bucket's efficiency.

#include <cstddef>
#include <vector>

#include "loop/closed_loop.hpp"
#include "report/time_buckets.hpp"

namespace mppt::compare {

struct PowerBucket {
    double t_s = 0.0;  // middle of the host steps in the bucket
    double p_lo_w = 0.0;
    double p_hi_w = 0.0;
    double p_mpp_hi_w = 0.0;  // the highest maximum power in the bucket
    double energy_j = 0.0;
    double mpp_energy_j = 0.0;
};

// Buckets of equal length over [0, duration_s), filled by run_closed_loop's on_step.
class PowerEnvelope {
public:
    static constexpr std::size_t kDefaultBuckets = 1000;  // a line per pixel or two across the plot

    explicit PowerEnvelope(double duration_s, std::size_t buckets = kDefaultBuckets);
    void add(const bench::HostStep& step) noexcept;
    // The buckets that saw at least one host step, in time order.
    std::vector<PowerBucket> buckets() const;

private:
    struct Slot {
        double t_first_s = 0.0, t_last_s = 0.0;
        double p_lo_w = 0.0, p_hi_w = 0.0, p_mpp_hi_w = 0.0;
        double energy_j = 0.0, mpp_energy_j = 0.0;
        bool seen = false;
    };
    report::TimeBuckets times_;
    std::vector<Slot> slots_;
};

}  // namespace mppt::compare
