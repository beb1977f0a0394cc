#pragma once

// A netlist flattened for the piecewise-linear engine: every subcircuit
// instance expanded, every parameter and {expression} evaluated, every
// model card resolved into the element that uses it. The reader
// (netlist text -> Circuit) and the engine (Circuit -> waveforms) meet
// only here, so each can be tested without the other: the engine's tests
// build a Circuit by hand, the reader's compare what it makes with one.

#include <string>
#include <vector>

namespace mppt::circuit {

// A node's index into Circuit::node_names; 0 is ground ("0" or "gnd").
using NodeId = int;
inline constexpr NodeId kGround = 0;

// Where an element or card came from, for messages: "FILE:LINE: ...".
struct SourceLine {
    std::string file;
    int line = 0;
};

// The waveform of an independent source. Parameters are SPICE's, in order,
// with the defaults SPICE gives to those left out already filled in:
//   dc:       {value}
//   pulse:    {v1, v2, td, tr, tf, pw, per}: from td on it starts again
//             every per, as in SPICE, also where tr + pw + tf is longer than
//             per: each period is then cut short where it ends. (The shipped
//             carriers leave pw at 0, which SPICE takes as the run's length:
//             a rise over tr, then v2 up to the period's end, then v1 at once.)
//   sin:      {vo, va, freq, td, theta, phase_deg}
//   pwl:      {t0, v0, t1, v1, ...} (a td= delay already added to the times)
//   external: {} (the value is set by the bench between steps: the duty)
// Where SPICE takes a left-out or 0 parameter from the analysis (PULSE's tr,
// tf from its step, pw, per and SIN's freq from its length), the reader put
// the bench's host step and run length.
struct Waveform {
    enum class Kind { dc, pulse, sin, pwl, external };
    Kind kind = Kind::dc;
    std::vector<double> parameters;
    // pwl with r=T: past its last point the waveform starts again from its
    // point at time T (one of its times), for ever; otherwise it holds its
    // last value. (The reader refuses r= while the engine does not repeat.)
    bool repeats = false;
    double repeat_from_s = 0.0;
};

// The voltage-controlled switch's `sw` model: on above vt + vh, off below
// vt - vh, otherwise unchanged (SPICE's hysteresis).
struct SwitchModel {
    double vt_v = 0.0;
    double vh_v = 0.0;
    double ron_ohm = 1.0;
    double roff_ohm = 1.0e12;
};

// The diode's model card as written (SPICE's defaults for what is left
// out); the engine fits its piecewise-linear on-state to this law.
struct DiodeModel {
    std::string name;
    double is_a = 1.0e-14;
    double n = 1.0;
    double rs_ohm = 0.0;
    double bv_v = 0.0;  // 0: no breakdown modelled
};

enum class ElementKind {
    resistor,        // R: nodes {a, b}, value ohm
    capacitor,       // C: nodes {a, b}, value F, initial condition V
    inductor,        // L: nodes {a, b}, value H, initial condition A (a -> b)
    coupling,        // K: value = coefficient, controlling = first inductor, second = second inductor
    voltage_source,  // V: nodes {+, -}, waveform
    current_source,  // I: nodes {+, -} (current flows from + through the source to -), waveform
    vcvs,            // E: nodes {out+, out-, ctrl+, ctrl-}, value = gain
    cccs,            // F: nodes {out+, out-}, controlling = V source name, value = gain
    vccs,            // G: nodes {out+, out-, ctrl+, ctrl-}, value = transconductance S
    ccvs,            // H: nodes {out+, out-}, controlling = V source name, value = ohm
    vswitch,         // S: nodes {a, b, ctrl+, ctrl-}, switch model, initially off unless `on`
    diode,           // D: nodes {anode, cathode}, diode model
    pv_array,        // X ... mppt_array: nodes {+, -}, the bench's array
};

struct Element {
    ElementKind kind = ElementKind::resistor;
    std::string name;  // lower case, hierarchical for subcircuit instances: "x1.r3"
    SourceLine where;
    std::vector<NodeId> nodes;
    double value = 0.0;
    bool has_initial_condition = false;
    double initial_condition = 0.0;
    bool initially_on = false;  // S: the `on` flag
    std::string controlling;    // F/H: the controlling V source; K: the first inductor
    std::string second;         // K: the second inductor
    Waveform waveform;          // V, I
    SwitchModel switch_model;   // S
    DiodeModel diode_model;     // D
};

// How the bench meets the circuit (the netlist's mapping comment with the
// run's overrides): the node whose voltage the plug-in reads, the 0 V
// source whose current (entering its + node) is the array's current, the
// external source that carries the duty cycle, the largest step.
struct CircuitMapping {
    NodeId v_node = kGround;
    std::string i_source;
    std::string duty_source;
    double max_step_s = 0.0;  // 0: not given
};

struct Circuit {
    std::string title;
    std::vector<std::string> node_names;  // [0] is ground
    std::vector<Element> elements;
    CircuitMapping mapping;
    // What the reader accepted but does not use (an option of a card, say),
    // one line each, "FILE:LINE: ..." - shown to the user as notes.
    std::vector<std::string> notes;
};

}  // namespace mppt::circuit
