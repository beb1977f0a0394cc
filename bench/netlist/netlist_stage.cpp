/*
 * Chooses the stage's circuit run by engine at construction and forwards the array's conditions
 * and the largest substep to it.
 */
#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

// Whatever the chosen factory throws escapes here, e.g. std::invalid_argument from the ngspice
// factory of a build without ngspice.
NetlistStage::NetlistStage(const NetlistSettings& settings, const pv::PvArray& array, double host_step_s,
                           double duration_s)
    : run_(settings.engine == NetlistEngine::ngspice ? make_ngspice_run(settings, array, host_step_s, duration_s)
                                                     : make_pwl_run(settings, array, host_step_s, duration_s)) {}

NetlistStage::~NetlistStage() = default;

void NetlistStage::set_conditions(const pv::Conditions& conditions) { run_->set_conditions(conditions); }

double NetlistStage::max_substep() const noexcept { return run_->max_step_s(); }

}  // namespace mppt::netlist
