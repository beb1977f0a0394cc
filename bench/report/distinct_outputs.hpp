#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "loop/run_settings.hpp"

namespace mppt::report {

// A file a command reads or writes, with the option that named it for messages.
struct NamedPath {
    std::string what;  // "--csv", "the plug-in (--plugin)", ...
    std::filesystem::path path;
};

// The files a netlist stage reads besides the plug-in: the netlist and the
// files it includes (none for the other stages).
std::vector<NamedPath> netlist_inputs(const bench::RunSettings& settings);

// Throws OutputError when an output is the same file as an input or as
// another output: the same device and inode for files that exist (through
// links of either kind), the same resolved path for files still to be made,
// "-" and standard output's file for "-".
void check_distinct_outputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

// A command's outputs before its runs: check_distinct_outputs, then each
// output claimed (claim_output), and standard output kept for data when one
// of them is "-".
void claim_outputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

}  // namespace mppt::report
