#pragma once

// How a netlist connects to the bench, read from a comment line of the
// netlist itself:
//     * mppt_bench: v=NODE i=VSENSE duty=VDUTY [max-step=1u]
// v is the node whose voltage (to ground) the plug-in reads as the array's
// voltage, i the 0 V source in series with the array whose branch current
// (entering its + node) is the array's current, duty the source declared
// `external` whose value the bench holds at the duty cycle between host
// steps. max-step bounds the simulator's time step (SPICE number, unit s).
// Both circuit engines read the line the same way, from here.

#include <string>
#include <vector>

namespace mppt::circuit {

struct MappingNames {
    std::string v_node;
    std::string i_source;
    std::string duty_source;
    double max_step_s = 0.0;  // 0: not given
    int line = 0;             // the mapping line's number in the file, 0 when there is none
};

// The mapping line among a file's lines (line k + 1 is lines[k]); an empty
// mapping when there is none. Throws std::invalid_argument with
// "FILE:LINE: what is wrong" for a malformed line or a second one.
MappingNames mapping_line(const std::string& file, const std::vector<std::string>& lines);

// The file's mapping with the run's overrides on top (an empty field, or a
// max-step of 0, keeps the file's); every name must end up given. Throws
// std::invalid_argument naming the file and what is missing otherwise.
MappingNames with_overrides(const std::string& file, MappingNames mapping, const MappingNames& overrides);

}  // namespace mppt::circuit
