/*
 * Estimates a run's time points per host step for its wall-time estimate, reading ngspice's
 * largest step from the netlist's own mapping.
 */
#include "netlist/netlist_speed.hpp"

#include <algorithm>
#include <stdexcept>

#include "netlist/netlist_mapping.hpp"

namespace mppt::netlist {

double largest_step_s(const NetlistSettings& settings, double host_step_s) {
    try {
        return largest_step_s(mapping_of(read_netlist(settings.file), settings), host_step_s);
    } catch (const std::invalid_argument&) {
        // A netlist that cannot be read or mapped falls back to the option's step, else the host
        // step.
        return settings.max_step_s > 0.0 ? settings.max_step_s : host_step_s;
    }
}

double estimated_points_per_host_step(const NetlistSettings& settings, double host_step_s) {
    // For a 10 us host step, pwl gives 1 + 0.5 = 1.5 points; ngspice with a 0.5 us largest step
    // gives 1.3 × 20 = 26.
    if (settings.engine == NetlistEngine::pwl) return 1.0 + kEnginePointsPer10us * host_step_s / 10e-6;
    // At least one point per host step: the breakpoint puts one on it.
    return std::max(1.0, kPointsPerLargestStep * host_step_s / largest_step_s(settings, host_step_s));
}

}  // namespace mppt::netlist
