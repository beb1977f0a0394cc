#pragma once

#include <string>
#include <vector>

namespace mppt::cli {

// A hint for arguments the command line did not expect that continue the
// value before them: a path with a space typed without quotes reaches the
// program as two or more arguments ("C:\My", "Plugins\x.dll"). Names the path
// as it was meant and shows it quoted after its option; empty when the
// unexpected arguments do not follow a value.
std::string unquoted_path_hint(const std::vector<std::string>& arguments, const std::vector<std::string>& unexpected);

}  // namespace mppt::cli
