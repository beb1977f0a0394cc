#pragma once

#include <string>

#include "pv/pv_array.hpp"

namespace mppt::cli {

// Parses a module's datasheet values given as
//   voc=32.9,isc=8.21,vmp=26.3,imp=7.61,alpha_isc=0.00318,beta_voc=-0.123,cells=54
// (volts, amperes, A/K, V/K, a count), optionally with gamma_pmp=-0.43 (%/K).
// Every key but gamma_pmp is needed, each once; throws
// std::invalid_argument naming an unknown, repeated, missing or malformed one.
pv::Datasheet parse_module(const std::string& text);

// The same form for a datasheet, for messages and --help.
std::string format_module(const pv::Datasheet& d);

// "is=AMPS,n=IDEALITY" (either may be left out for its default).
pv::BypassDiode parse_bypass_diode(const std::string& text);

}  // namespace mppt::cli
