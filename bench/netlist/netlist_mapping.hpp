#pragma once

// How a netlist connects to the bench: its mapping line (circuit/mapping_line.hpp)
// with the run's overrides, and the checks of the ngspice stage.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/mapping_line.hpp"
#include "circuit/spice_number.hpp"
#include "netlist/netlist_settings.hpp"

namespace mppt::netlist {

using NetlistMapping = circuit::MappingNames;

// The netlist's lines as read from a file, with the file's name for messages.
struct NetlistText {
    std::string file;
    std::vector<std::string> lines;
};

// Reads the file; throws std::invalid_argument naming it when it cannot be read.
NetlistText read_netlist(const std::filesystem::path& file);

using circuit::spice_number;

// The mapping line of the netlist with the settings' overrides on top of
// it; every field must end up named. Throws std::invalid_argument with
// "FILE:LINE: what is wrong" for a malformed mapping line or one that is
// missing and not supplied by the options.
NetlistMapping mapping_of(const NetlistText& netlist, const NetlistSettings& overrides);

// ngspice's largest time step under the mapping: its max-step, else the
// host step.
inline double largest_step_s(const NetlistMapping& mapping, double host_step_s) {
    return mapping.max_step_s > 0.0 ? mapping.max_step_s : host_step_s;
}

// Checks that the netlist can be run under the mapping, as far as its text
// tells: the duty source exists and is declared `external` (without DC,
// which ngspice 39 cannot start with), the current's source exists and is
// a voltage source, and the netlist leaves the analysis (.tran, .dc, .op,
// .control) and what ngspice keeps (.save) to the bench. Throws std::invalid_argument with "FILE:LINE: what is wrong".
void check_netlist(const NetlistText& netlist, const NetlistMapping& mapping);

}  // namespace mppt::netlist
