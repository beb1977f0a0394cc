#pragma once

// What a plot of a long run needs: per stretch of time (a bucket), the lowest
// and highest value of each quantity over every host step in it. A run of
// hours has billions of host steps and a picture a thousand pixels across;
// the extremes keep the ripple, the tracker's excursions and the maximum
// power point's envelope visible where point samples would alias them away.

#include <cstddef>
#include <limits>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/run_result.hpp"
#include "report/time_buckets.hpp"

namespace mppt::report {

struct Band {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    void add(double x) noexcept {
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
};

struct EnvelopeBucket {
    double t_first_s = 0.0;  // first and last host step in the bucket
    double t_last_s = 0.0;
    Band irradiance_w_m2, p, p_mpp, v, v_ref, v_mpp;
};

// Collects the envelope of a run step by step, for run_closed_loop's on_step.
class EnvelopeRecorder {
public:
    static constexpr std::size_t kDefaultBuckets = 2000;

    // Buckets of equal length over [0, duration_s); steps past the end go into the last.
    explicit EnvelopeRecorder(double duration_s, std::size_t buckets = kDefaultBuckets);

    void add(const bench::HostStep& step) noexcept;

    // The buckets that saw at least one host step, in time order.
    std::vector<EnvelopeBucket> buckets() const;

private:
    TimeBuckets times_;
    std::vector<EnvelopeBucket> buckets_;
    std::vector<bool> seen_;
};

// The envelope of a decimated trace: one bucket per sample.
std::vector<EnvelopeBucket> envelope_of(const std::vector<bench::TraceSample>& trace);

}  // namespace mppt::report
