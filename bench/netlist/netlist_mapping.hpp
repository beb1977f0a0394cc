#pragma once

// How a netlist connects to the bench, read from a comment line of the
// netlist itself:
//     * mppt_bench: v=NODE i=VSENSE duty=VDUTY [max-step=1u]
// v is the node whose voltage (to ground) the plug-in reads as the array's
// voltage, i the 0 V source in series with the array whose branch current
// (entering its + node) is the array's current, duty the source declared
// `external` whose value the bench holds at the duty cycle between host
// steps. max-step bounds ngspice's time step (SPICE number, unit s).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/netlist_settings.hpp"

namespace mppt::netlist {

struct NetlistMapping {
    std::string v_node;
    std::string i_source;
    std::string duty_source;
    double max_step_s = 0.0;  // 0: not given
    int line = 0;             // the mapping line's number in the file, 0 when there is none
};

// The netlist's lines as read from a file, with the file's name for messages.
struct NetlistText {
    std::string file;
    std::vector<std::string> lines;
};

// Reads the file; throws std::invalid_argument naming it when it cannot be read.
NetlistText read_netlist(const std::filesystem::path& file);

// A SPICE number ("10u", "1.5meg", "2e-6"): the value, or nothing when the
// text is not one. Letters after the scale factor (a unit) are ignored.
std::optional<double> spice_number(std::string_view text);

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
