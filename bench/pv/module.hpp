#pragma once

#include <optional>
#include <string>

#include "pv/datasheet.hpp"
#include "pv/library_module.hpp"

namespace mppt::pv {

// The diode across each substring of a module, a Shockley diode at the cell
// temperature: I = Is (exp(V / (n Vt)) - 1). The default conducts 8 A at
// about 0.45 V, like the Schottky diodes of junction boxes.
struct BypassDiode {
    double saturation_current_a = 2e-7;
    double ideality = 1.0;
};

// A module as the array model takes it: its datasheet, the six CEC
// parameters when they are known (a module of the library) and how its
// cells are split into substrings, each with a bypass diode across it.
struct Module {
    Module() : Module(default_module()) {}
    // A datasheet alone: the parameters are fitted to it.
    Module(const Datasheet& d) : datasheet(d) {}  // NOLINT: a datasheet is a module to fit

    Datasheet datasheet;
    std::optional<CecParameters> parameters;  // used as they are when given
    std::string name;                         // the library's name, empty for a datasheet
    int substrings = 3;
    BypassDiode bypass{};
};

}  // namespace mppt::pv
