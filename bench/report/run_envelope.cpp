#include "report/run_envelope.hpp"

#include <algorithm>
#include <cmath>

namespace mppt::report {

EnvelopeRecorder::EnvelopeRecorder(double duration_s, std::size_t buckets)
    : buckets_(std::max<std::size_t>(buckets, 1)),
      seen_(buckets_.size(), false),
      per_second_(duration_s > 0.0 ? static_cast<double>(buckets_.size()) / duration_s : 0.0) {}

void EnvelopeRecorder::add(const bench::HostStep& s) noexcept {
    const double x = s.t_s * per_second_;
    const std::size_t k =
        x > 0.0 ? std::min(static_cast<std::size_t>(x), buckets_.size() - 1) : std::size_t{0};
    EnvelopeBucket& b = buckets_[k];
    if (!seen_[k]) {
        seen_[k] = true;
        b.t_first_s = s.t_s;
    }
    b.t_last_s = s.t_s;
    b.irradiance_w_m2.add(s.conditions.irradiance_w_m2);
    b.p.add(s.v * s.i);
    b.p_mpp.add(s.p_mpp);
    b.v.add(s.v);
    b.v_ref.add(s.v_ref);
    b.v_mpp.add(s.v_mpp);
}

std::vector<EnvelopeBucket> EnvelopeRecorder::buckets() const {
    std::vector<EnvelopeBucket> out;
    for (std::size_t k = 0; k < buckets_.size(); ++k) {
        if (seen_[k]) out.push_back(buckets_[k]);
    }
    return out;
}

std::vector<EnvelopeBucket> envelope_of(const std::vector<bench::TraceSample>& trace) {
    std::vector<EnvelopeBucket> out;
    out.reserve(trace.size());
    for (const bench::TraceSample& s : trace) {
        EnvelopeBucket b;
        b.t_first_s = b.t_last_s = s.t_s;
        b.irradiance_w_m2.add(s.irradiance_w_m2);
        b.p.add(s.p);
        b.p_mpp.add(s.p_mpp);
        b.v.add(s.v);
        b.v_ref.add(s.v_ref);
        b.v_mpp.add(s.v_mpp);
        out.push_back(b);
    }
    return out;
}

}  // namespace mppt::report
