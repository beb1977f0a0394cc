#pragma once

// The netlist reader of the circuit engine: a netlist file as the ngspice
// stage reads it (the mapping line, the array instance `X... NODE+ NODE-
// mppt_array`, the `external` duty source) made into a flattened Circuit.
// What the engine cannot honour is refused here, before any run, with the
// file, line and element; options it does not need become notes.

#include <filesystem>

#include "circuit/circuit.hpp"
#include "circuit/mapping_line.hpp"

namespace mppt::circuit {

struct ReaderSettings {
    MappingNames overrides;  // the run's mapping options; an empty field keeps the file's
    // SPICE fills some waveform parameters left out (or 0) from the analysis:
    // PULSE's rise and fall with its step, PULSE's width and period and SIN's
    // frequency with its length. The bench's are the host step and the run's
    // duration; a netlist that needs one that is 0 here is refused.
    double step_s = 0.0;
    double stop_s = 0.0;
};

// Reads the file (and what it includes) into a Circuit whose mapping names
// existing nodes and sources. Throws NetlistError (netlist_error.hpp),
// "FILE:LINE: what is wrong", for anything it cannot read or the engine
// cannot run.
Circuit read_circuit(const std::filesystem::path& file, const ReaderSettings& settings);

}  // namespace mppt::circuit
