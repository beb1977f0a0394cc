#pragma once

// The duty cycle at its clamps. The controller has no anti-windup: while the
// duty sits at duty_min or duty_max its output u keeps winding, and after a
// long stretch there (darkness, say) it takes seconds to come back, during
// which nothing is tracked. These tables show the time at each clamp and the
// largest |u|, so that a low efficiency after such a stretch has its reason
// beside it.

#include <cstdio>
#include <string>
#include <vector>

#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"

namespace mppt::report {

// A window spending at least this share of its time at one clamp gets a note.
inline constexpr double kLongClampShare = 0.1;

// One line per window with a long stretch at a clamp (at most max_notes,
// the longest first), in plain words; noun names a window ("level").
std::vector<std::string> clamp_notes(const bench::RunSettings& settings, const bench::RunResult& result,
                                     const char* noun, std::size_t max_notes = 5);

// Per window and for the whole run: time at each clamp and the largest |u|;
// then the notes. For level sequences.
void print_clamp_table(std::FILE* out, const bench::RunSettings& settings, const bench::RunResult& result);

// The whole run's figures on one line, then the notes. For runs of many windows.
void print_clamp_line(std::FILE* out, const bench::RunSettings& settings, const bench::RunResult& result);

}  // namespace mppt::report
