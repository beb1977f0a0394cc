#include "sweep/run_list.hpp"

#include <cmath>

#include "plant/boost_stage.hpp"

namespace mppt::sweep {

double estimated_substeps_per_host_step(const bench::RunSettings& s) {
    const plant::BoostParameters& b = s.boost;
    const double max_substep_s = plant::BoostStage::kResonancePhasePerStep * std::sqrt(b.inductance_h * b.capacitance_f);
    double substeps = std::max(1.0, std::ceil(s.host_step_s / max_substep_s * (1.0 - 1e-12)));
    if (s.stage_model == plant::StageModel::switched) substeps += 2.0 * b.switching_frequency_hz * s.host_step_s;
    return substeps;
}

std::vector<PlannedRun> plan_runs(const bench::RunSettings& base, const std::vector<SweepPoint>& grid) {
    std::vector<PlannedRun> runs;
    runs.reserve(grid.size());
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const bench::RunSettings s = settings_at(base, grid[k]);
        PlannedRun r;
        r.number = k + 1;
        r.point = grid[k];
        r.host_steps = static_cast<long long>(std::ceil(s.profile.duration_s() / s.host_step_s * (1.0 - 1e-12)));
        r.substeps_per_host_step = estimated_substeps_per_host_step(s);
        runs.push_back(r);
    }
    return runs;
}

}  // namespace mppt::sweep
