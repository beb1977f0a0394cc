#include "netlist/modulator_breakpoints.hpp"

#include <cmath>

#include "circuit/source_waveform.hpp"

namespace mppt::netlist {

ModulatorBreakpoints::ModulatorBreakpoints(const circuit::Circuit& c) {
    for (const circuit::Element& s : c.elements) {
        if (s.kind != circuit::ElementKind::vswitch || s.nodes.size() != 4) continue;
        for (const circuit::Element& v : c.elements) {
            if (v.kind != circuit::ElementKind::voltage_source || v.waveform.kind != circuit::Waveform::Kind::pulse ||
                v.nodes.size() != 2 || v.nodes[1] != circuit::kGround) {
                continue;
            }
            if (v.nodes[0] == s.nodes[3]) {  // control = duty - carrier
                comparators_.push_back({v.waveform, s.switch_model, 1.0});
            } else if (v.nodes[0] == s.nodes[2]) {  // control = carrier - duty
                comparators_.push_back({v.waveform, s.switch_model, -1.0});
            }
        }
    }
}

// The carrier's level where the control (sign (duty - carrier)) is at v.
double ModulatorBreakpoints::Comparator::carrier_at_control(double duty, double control_v) const {
    return duty - control_v / sign;
}

// The carrier is straight between its corners: on each piece the switch
// turns where the line meets the level of the threshold the control is
// heading for (off below vt - vh while the control falls, on above vt + vh
// while it rises), and at a corner where the carrier jumps over either.
void ModulatorBreakpoints::instants(double duty, double t0_s, double t1_s, std::vector<double>& out) const {
    for (const Comparator& c : comparators_) {
        const double off = c.carrier_at_control(duty, c.model.vt_v - c.model.vh_v);
        const double on = c.carrier_at_control(duty, c.model.vt_v + c.model.vh_v);
        // Not at or before where the simulator is (t0), nor next to the
        // host step's own point (t1), which does for it: two breakpoints a
        // rounding error apart stall ngspice.
        auto bracket = [&](double at) {
            for (const double x : {at - kBracket_s, at + kBracket_s}) {
                if (x > t0_s + 0.5 * kBracket_s && std::abs(x - t1_s) > 0.5 * kBracket_s) out.push_back(x);
            }
        };
        for (double t = t0_s; t < t1_s;) {
            const double next = circuit::next_corner_s(c.carrier, t);
            const double end = std::min(next, t1_s);
            if (!(end > t)) break;
            const circuit::WaveformPiece piece = circuit::waveform_at(c.carrier, t, 0.0);
            if (piece.slope_per_s != 0.0) {
                // The control falls where sign * carrier rises.
                const double level = c.sign * piece.slope_per_s > 0.0 ? off : on;
                const double at = t + (level - piece.value) / piece.slope_per_s;
                if (at > t && at <= end) bracket(at);
            }
            if (next <= t1_s) {
                const double before = piece.value + piece.slope_per_s * (next - t);
                const double after = circuit::waveform_at(c.carrier, next, 0.0).value;
                const bool jumps = std::abs(after - before) > 1e-9 * (std::abs(after) + std::abs(before));
                const auto crosses = [&](double level) { return (before - level) * (after - level) < 0.0; };
                if (jumps && (crosses(off) || crosses(on))) bracket(next);
            }
            t = end;
        }
    }
}

}  // namespace mppt::netlist
