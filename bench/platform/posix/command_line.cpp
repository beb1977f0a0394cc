/*
 * Returns the program's arguments unchanged, argv[0] first, without any conversion.
 */
#include "platform/command_line.hpp"

namespace mppt::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace mppt::platform
