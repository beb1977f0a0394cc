#pragma once

// Interface of the photovoltaic array model used by the bench. The pv/
// component owns the implementation; this header fixes the names that the
// rest of the bench relies on.

#include "scenario/conditions.hpp"

namespace mppt::pv {

// A module as its datasheet gives it, at standard test conditions.
struct Datasheet {
    double voc_v;               // open-circuit voltage
    double isc_a;               // short-circuit current
    double vmp_v;               // voltage at the maximum power point
    double imp_a;               // current at the maximum power point
    double alpha_isc_a_per_k;   // temperature coefficient of Isc
    double beta_voc_v_per_k;    // temperature coefficient of Voc (negative)
    int cells_in_series;
};

struct ArrayLayout {
    int modules_in_series = 1;
    int strings_in_parallel = 1;
};

struct OperatingPoint {
    double v;
    double i;
    double p;
};

// The I-V curve of the whole array at fixed conditions.
class IvCurve {
public:
    double current(double v) const;                        // exact, from scratch
    double current(double v, double previous_current) const;  // exact, warm-started
    double open_circuit_voltage() const;
    double short_circuit_current() const;
    OperatingPoint maximum_power_point() const;            // to 1e-9 relative
    // ... implementation-defined members
};

class PvArray {
public:
    PvArray(const Datasheet& module, ArrayLayout layout);
    IvCurve curve(const scenario::Conditions& conditions) const;
    // ... implementation-defined members
};

const Datasheet& default_module();

}  // namespace mppt::pv
