// The netlist stage of a build without ngspice: asking for it says so.
#include <stdexcept>
#include <string>

#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

class CircuitRun {};

namespace {
#ifdef _WIN32
// Nothing to install on Windows: the library is the Linux build machine's.
constexpr const char* kMissing =
    "the Windows build has no ngspice (its shared library is the Linux build machine's): a netlist simulated "
    "by ngspice runs in the Linux build only";
#else
constexpr const char* kMissing =
    "this bench was built without ngspice, so it cannot simulate a netlist with it; install ngspice's shared "
    "library (libngspice0-dev; scripts/install-deps.sh run) and build again";
#endif
std::string unavailable() { return std::string("--stage-model netlist: ") + kMissing; }
}  // namespace

bool netlist_stage_available() noexcept { return false; }
const char* netlist_stage_missing_reason() noexcept { return kMissing; }

NetlistStage::NetlistStage(const NetlistSettings&, const pv::PvArray&, double, double) {
    throw std::invalid_argument(unavailable());
}
NetlistStage::~NetlistStage() = default;
void NetlistStage::set_conditions(const pv::Conditions&) {}
double NetlistStage::max_substep() const noexcept { return 0.0; }
const std::vector<CircuitPoint>& NetlistStage::run_to(double, double) { throw std::logic_error(unavailable()); }

}  // namespace mppt::netlist
