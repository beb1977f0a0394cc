#include "compare/power_envelope.hpp"

#include <algorithm>

namespace mppt::compare {

PowerEnvelope::PowerEnvelope(double duration_s, std::size_t buckets)
    : times_(duration_s, buckets), slots_(times_.count()) {}

void PowerEnvelope::add(const bench::HostStep& step) noexcept {
    const std::size_t k = times_.index(step.t_s);
    Slot& s = slots_[k];
    const double p = step.v * step.i;
    if (!s.seen) {
        s = Slot{step.t_s, step.t_s, p, p, step.p_mpp, 0.0, 0.0, true};
    }
    s.t_last_s = step.t_s;
    s.p_lo_w = std::min(s.p_lo_w, p);
    s.p_hi_w = std::max(s.p_hi_w, p);
    s.p_mpp_hi_w = std::max(s.p_mpp_hi_w, step.p_mpp);
    s.energy_j += step.energy_j;
    s.mpp_energy_j += step.mpp_energy_j;
}

std::vector<PowerBucket> PowerEnvelope::buckets() const {
    std::vector<PowerBucket> out;
    for (const Slot& s : slots_) {
        if (!s.seen) continue;
        out.push_back({0.5 * (s.t_first_s + s.t_last_s), s.p_lo_w, s.p_hi_w, s.p_mpp_hi_w, s.energy_j, s.mpp_energy_j});
    }
    return out;
}

}  // namespace mppt::compare
