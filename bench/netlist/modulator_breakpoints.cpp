#include "netlist/modulator_breakpoints.hpp"

#include <cmath>

#include "circuit/source_waveform.hpp"

namespace mppt::netlist {

ModulatorBreakpoints::ModulatorBreakpoints(const circuit::Circuit& c) {
    for (const circuit::Element& s : c.elements) {
        if (s.kind != circuit::ElementKind::vswitch || s.nodes.size() != 4) continue;
        const double vt = s.switch_model.vt_v, vh = s.switch_model.vh_v;
        for (const circuit::Element& v : c.elements) {
            if (v.kind != circuit::ElementKind::voltage_source || v.waveform.kind != circuit::Waveform::Kind::pulse ||
                v.nodes.size() != 2 || v.nodes[1] != circuit::kGround) {
                continue;
            }
            if (v.nodes[0] == s.nodes[3]) {  // control = duty - carrier
                comparators_.push_back({v.waveform, {-(vt - vh), -(vt + vh)}});
            } else if (v.nodes[0] == s.nodes[2]) {  // control = carrier - duty
                comparators_.push_back({v.waveform, {vt + vh, vt - vh}});
            }
        }
    }
}

// The carrier is straight between its corners: on each piece the crossing
// of a level is where the line meets it, and where it jumps the crossing is
// the corner.
void ModulatorBreakpoints::instants(double duty, double t0_s, double t1_s, std::vector<double>& out) const {
    for (const Comparator& c : comparators_) {
        for (double t = t0_s; t < t1_s;) {
            const double corner = std::min(circuit::next_corner_s(c.carrier, t), t1_s);
            if (!(corner > t)) break;
            const circuit::WaveformPiece piece = circuit::waveform_at(c.carrier, t, 0.0);
            if (piece.slope_per_s != 0.0) {
                for (const double offset : c.level_offsets_v) {
                    const double at = t + (duty + offset - piece.value) / piece.slope_per_s;
                    if (at > t && at <= corner) {
                        out.push_back(at - kBracket_s);
                        out.push_back(at + kBracket_s);
                    }
                }
            }
            // A corner where the carrier jumps (its period's end) turns the
            // switch there: bracketed like a crossing. One where only its
            // slope changes costs two points and nothing else.
            if (corner < t1_s || corner == circuit::next_corner_s(c.carrier, t)) {
                out.push_back(corner - kBracket_s);
                out.push_back(corner + kBracket_s);
            }
            t = corner;
        }
    }
}

}  // namespace mppt::netlist
