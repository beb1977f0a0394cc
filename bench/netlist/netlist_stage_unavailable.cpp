// The netlist stage of a build without ngspice: asking for it says so.
#include <stdexcept>

#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

class CircuitRun {};

namespace {
constexpr const char* kUnavailable =
    "--stage-model netlist: this bench was built without ngspice, so it has no netlist stage (the Windows build "
    "never has one: the netlist stage runs on Linux only); on Linux, install ngspice's shared library "
    "(libngspice0-dev; scripts/install-deps.sh run) and build again";
}

bool netlist_stage_available() noexcept { return false; }

NetlistStage::NetlistStage(const NetlistSettings&, const pv::PvArray&, double, double) {
    throw std::invalid_argument(kUnavailable);
}
NetlistStage::~NetlistStage() = default;
void NetlistStage::set_conditions(const pv::Conditions&) {}
double NetlistStage::max_substep() const noexcept { return 0.0; }
const std::vector<CircuitPoint>& NetlistStage::run_to(double, double) { throw std::logic_error(kUnavailable); }

}  // namespace mppt::netlist
