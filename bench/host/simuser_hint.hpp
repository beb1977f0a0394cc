#pragma once

#include <string>
#include <vector>

namespace mppt::host {

// Why a library that does not export `simuser` is refused, from the names it
// does export: a name that differs only in case ("SimUser"), a C++-mangled
// simuser ("_Z7simuserddPdS_", "?simuser@@YAXNNPEAN0@Z") that wants
// extern "C", or else the names it exports (the first few). Ends with the
// declaration to export.
std::string no_simuser_reason(const std::vector<std::string>& exported);

}  // namespace mppt::host
