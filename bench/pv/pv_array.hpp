#pragma once

// The photovoltaic array model of the bench: a module's datasheet, the
// single-diode parameters extracted from it, and the array's I-V curve at
// any irradiance and cell temperature.

#include "pv/array_layout.hpp"
#include "pv/datasheet.hpp"
#include "pv/diode_parameters.hpp"
#include "pv/iv_curve.hpp"
#include "pv/conditions.hpp"

namespace mppt::pv {

class PvArray {
public:
    // Extracts the module's parameters (about a millisecond). Throws
    // std::invalid_argument for an inconsistent datasheet or a layout
    // without modules.
    PvArray(const Datasheet& module, ArrayLayout layout);

    // The array's curve at the given conditions: no extraction, only the
    // temperature and irradiance translation and the curve's constants
    // (well under a microsecond). Throws std::invalid_argument for conditions
    // outside their ranges (pv/condition_ranges.hpp).
    IvCurve curve(const pv::Conditions& conditions) const;

    const Datasheet& module() const { return module_; }
    ArrayLayout layout() const { return layout_; }
    // One module's parameters at standard test conditions.
    const DiodeParameters& module_parameters() const { return module_parameters_; }

private:
    Datasheet module_;
    ArrayLayout layout_;
    DiodeParameters module_parameters_;
    DiodeParameters array_parameters_;  // the same at the array's terminals
    double array_alpha_isc_a_per_k_;
};

}  // namespace mppt::pv
