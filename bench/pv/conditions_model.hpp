#pragma once

#include "pv/array_layout.hpp"
#include "pv/diode_parameters.hpp"
#include "pv/conditions.hpp"

namespace mppt::pv {

// A module's single-diode parameters at other conditions than the reference
// ones, by the translation of the five-parameter model in
//   W. De Soto, S. A. Klein, W. A. Beckman, "Improvement and validation of a
//   model for photovoltaic array performance", Solar Energy 80 (2006) 78-88
// (without its air-mass modifier): Iph proportional to irradiance and
// shifted by the Isc temperature coefficient, Iph = G/Gref (Iph,ref +
// alpha_Isc (T - Tref)); I0 = I0,ref (T/Tref)^3 exp(Eg,ref/(k Tref) - Eg/(k T))
// with Eg = Eg,ref (1 - 0.0002677 (T - Tref)); a = aref T/Tref; Rsh
// inversely proportional to irradiance; Rs fixed (temperatures in K).
// Irradiance 0 gives Iph = 0 and an open shunt (Gsh = 0), not NaN.
DiodeParameters at_conditions(const DiodeParameters& reference, double alpha_isc_a_per_k,
                              const pv::Conditions& conditions);

// Parameters at the terminals of the whole array: voltages scale with the
// modules in series, currents with the strings in parallel.
DiodeParameters for_layout(const DiodeParameters& module, ArrayLayout layout);

// Throws std::invalid_argument unless the conditions are ones the model
// covers: kIrradianceRange and kCellTemperatureRange (pv/condition_ranges.hpp).
void validate(const pv::Conditions& conditions);

// Throws std::invalid_argument unless both counts are at least 1
// (kModulesInSeriesRange, kStringsInParallelRange).
void validate(ArrayLayout layout);

}  // namespace mppt::pv
