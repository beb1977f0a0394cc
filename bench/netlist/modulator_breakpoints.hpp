#pragma once

#include <vector>

#include "circuit/circuit.hpp"

namespace mppt::netlist {

// Where a netlist's pulse-width modulators switch, so that a simulator
// with a variable step can be made to put a time point there. A switch
// (S, sw model) whose control is a PULSE carrier against the duty
// (ctrl- the carrier's node: on while duty - carrier > vt + vh, off below
// vt - vh; or ctrl+ the carrier's: the other way round) changes state where
// the carrier crosses duty - vt -+ vh (or duty + vt +- vh), and where the
// carrier jumps past them (its period's end), instants that the held duty
// and the carrier's waveform give exactly. A simulator that
// only evaluates the switch at its accepted points turns it at the first
// one past that instant, which falls anywhere within its largest step: in
// an interleaved stage each phase then gets its own slightly different
// duty, and two phases in parallel share the current by the difference of
// their duties times the bus over their few tens of milliohms.
//
// The duty is taken as reaching the comparator as it is (the shipped
// netlists pass it through a 1 ns filter); a netlist that scales it gets
// instants that are not its switching ones, which only add time points.
class ModulatorBreakpoints {
public:
    // A point just before and just after each crossing: the simulator's
    // rule integrates across the switch's turning as if it turned halfway
    // through the step that holds it, so that step must be short (a point
    // just after alone leaves it as long as the step before happened to be).
    // 2 ns: at 0.1 ns ngspice's Newton fails on the diode taking over the
    // inductor's current; at 10 ns the interleaved phases differ by 0.7 %.
    static constexpr double kBracket_s = 2e-9;

    ModulatorBreakpoints() = default;
    // The modulators of a circuit as the bench's reader gives it.
    explicit ModulatorBreakpoints(const circuit::Circuit& c);

    bool empty() const noexcept { return comparators_.empty(); }
    std::size_t comparators() const noexcept { return comparators_.size(); }

    // Appends, for each instant in (t0_s, t1_s] where a switch changes state
    // at the duty held over them, the instants kBracket_s before and after it.
    void instants(double duty, double t0_s, double t1_s, std::vector<double>& out) const;

private:
    struct Comparator {
        circuit::Waveform carrier;
        circuit::SwitchModel model;
        double sign;  // the control is sign (duty - carrier)
        double carrier_at_control(double duty, double control_v) const;
    };
    std::vector<Comparator> comparators_;
};

}  // namespace mppt::netlist
