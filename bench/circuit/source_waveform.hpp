#pragma once

#include "circuit/circuit.hpp"

namespace mppt::circuit {

// An independent source's value over one piece of its waveform, on which it
// is a straight line: value and slope at time t.
struct WaveformPiece {
    double value = 0.0;
    double slope_per_s = 0.0;
};

// The waveform's value and slope at t, taken inside the piece that holds
// t (at a corner, the piece after it). `external` is the value of an
// external source (held by the caller between its steps).
WaveformPiece waveform_at(const Waveform& w, double t_s, double external);

// The first corner of the waveform later than t_s (a time where its slope
// or value jumps), or +infinity. A sine has no corners; it is cut into
// pieces of kSinePiecesPerPeriod per period, on which the engine takes it
// as the tangent at the piece's middle (a relative error of at most
// (2 pi / 400)^2 / 8 = 3e-5 of its amplitude).
inline constexpr double kSinePiecesPerPeriod = 400.0;
double next_corner_s(const Waveform& w, double t_s);

}  // namespace mppt::circuit
