#pragma once

#include <string>

#include "circuit/circuit.hpp"

namespace mppt::circuit {

// "FILE:LINE: element NAME: " - how every message about an element starts.
std::string where_of(const Element& e);

// Checks what the circuit's wiring alone tells, before any run: every
// element's nodes exist and its values are usable; every node has a DC path
// to ground (capacitors and current sources do not count); no loop is made of
// voltage sources and capacitors alone; no cut set of current sources and
// inductors alone; what F, H and K name exists. Throws std::invalid_argument
// with the element's file, line and name and what to do.
void check_circuit(const Circuit& c);

}  // namespace mppt::circuit
