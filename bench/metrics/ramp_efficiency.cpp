#include "metrics/ramp_efficiency.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace mppt::metrics {

RampEfficiency ramp_efficiency(const scenario::RampTest& test, std::span<const WindowEnergy> energies) {
    if (energies.size() != test.segments.size()) {
        throw std::invalid_argument("ramp test: " + std::to_string(energies.size()) + " window energies for " +
                                    std::to_string(test.segments.size()) + " segments");
    }
    auto ratio = [](const WindowEnergy& e) {
        return e.available_j > 0.0 ? e.delivered_j / e.available_j : std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<WindowEnergy> sequences(test.sequence_names.size());
    WindowEnergy all;
    RampEfficiency out;
    for (std::size_t k = 0; k < energies.size(); ++k) {
        const WindowEnergy& e = energies[k];
        out.per_segment.push_back(ratio(e));
        WindowEnergy& q = sequences.at(test.segments[k].sequence_index);
        q.delivered_j += e.delivered_j;
        q.available_j += e.available_j;
        all.delivered_j += e.delivered_j;
        all.available_j += e.available_j;
    }
    for (const WindowEnergy& q : sequences) out.per_sequence.push_back(ratio(q));
    out.overall = ratio(all);
    return out;
}

}  // namespace mppt::metrics
