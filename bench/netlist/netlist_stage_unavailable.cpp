// The ngspice engine of a build without ngspice: asking for it says so.
#include <stdexcept>
#include <string>

#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

namespace {
#ifdef _WIN32
// Nothing to install on Windows: the library is the Linux build machine's.
constexpr const char* kMissing =
    "the Windows build has no ngspice (its shared library is the Linux build machine's): --netlist-engine "
    "ngspice runs in the Linux build only; the default engine, pwl, runs here: leave out --netlist-engine";
#else
constexpr const char* kMissing =
    "this bench was built without ngspice, so it has no ngspice engine for netlists (the Windows build never "
    "has one: --netlist-engine ngspice runs on Linux only; the default engine, pwl, runs everywhere); on Linux, "
    "install ngspice's shared library (libngspice0-dev; scripts/install-deps.sh run) and build again";
#endif
std::string unavailable() { return std::string("--netlist-engine ngspice: ") + kMissing; }
}  // namespace

bool netlist_stage_available() noexcept { return false; }
const char* netlist_stage_missing_reason() noexcept { return kMissing; }

std::unique_ptr<CircuitRun> make_ngspice_run(const NetlistSettings&, const pv::PvArray&, double, double) {
    throw std::invalid_argument(unavailable());
}

}  // namespace mppt::netlist
