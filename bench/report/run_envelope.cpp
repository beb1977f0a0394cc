/*
 * Builds min/max envelopes for plots. EnvelopeRecorder folds each host step into the bucket
 * TimeBuckets maps its time to, and envelope_of makes one bucket per decimated trace sample.
 */
#include "report/run_envelope.hpp"

namespace mppt::report {

EnvelopeRecorder::EnvelopeRecorder(double duration_s, std::size_t buckets)
    : times_(duration_s, buckets), buckets_(times_.count()), seen_(times_.count(), false) {}

void EnvelopeRecorder::add(const bench::HostStep& s) noexcept {
    const std::size_t k = times_.index(s.t_s);
    EnvelopeBucket& b = buckets_[k];
    // The first step seen in a bucket sets its start time; every step moves its end time.
    if (!seen_[k]) {
        seen_[k] = true;
        b.t_first_s = s.t_s;
    }
    b.t_last_s = s.t_s;
    b.irradiance_w_m2.add(s.conditions.irradiance_w_m2);
    // Power is computed from the step's voltage and current.
    b.p.add(s.v * s.i);
    b.p_mpp.add(s.p_mpp);
    b.v.add(s.v);
    b.v_ref.add(s.v_ref);
    b.v_mpp.add(s.v_mpp);
}

std::vector<EnvelopeBucket> EnvelopeRecorder::buckets() const {
    std::vector<EnvelopeBucket> out;
    for (std::size_t k = 0; k < buckets_.size(); ++k) {
        // Buckets no step reached keep infinite bands and are left out.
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
