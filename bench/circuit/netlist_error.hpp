#pragma once

#include <stdexcept>
#include <string>

#include "circuit/circuit.hpp"

namespace mppt::circuit {

// A netlist the circuit engine cannot run, refused before the run. The
// message starts with "FILE:LINE: " and names the element or card.
class NetlistError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "FILE:LINE: " for a message about that line.
inline std::string at(const SourceLine& where) { return where.file + ":" + std::to_string(where.line) + ": "; }

// "FILE:LINE" for a reference to that line within a message.
inline std::string place(const SourceLine& where) { return where.file + ":" + std::to_string(where.line); }

// What ends the message of a netlist that is valid SPICE but beyond this engine.
inline constexpr const char* kUseNgspice = "; run this netlist with --netlist-engine ngspice";

}  // namespace mppt::circuit
