#pragma once

namespace mppt::circuit {

// The array of a circuit's pv_array element, as the engine sees it: a
// current for a terminal voltage. The engine knows nothing of cells or
// conditions; the bench passes its own model of the array in through this.
class ArrayCurve {
public:
    virtual ~ArrayCurve() = default;
    // The current (A) that leaves the array's + terminal at terminal voltage
    // v_v; i_guess is a current near the answer (the last one), which an
    // iterative model may start from.
    virtual double current(double v_v, double i_guess) const = 0;
};

}  // namespace mppt::circuit
