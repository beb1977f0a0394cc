#pragma once

#include <cstdio>
#include <string>

#include "loop/run_settings.hpp"
#include "pv/conditions.hpp"

namespace mppt::report {

// The shading fractions along one string of `substrings` substrings, as
// "1,1,0.6": the substrings past the last one below full sun are left out;
// "none" when all are in full sun.
std::string shading_text(const pv::Conditions& c, int substrings);

// The lines that say what a run simulates around the plug-in: the array,
// the module's model where it is not the plain datasheet fit, the shading
// of its substrings where there is any, the boost stage and the stage model
// with its sensors. Shared by a run's header and a comparison's.
void print_array_lines(std::FILE* out, const bench::RunSettings& s);

}  // namespace mppt::report
