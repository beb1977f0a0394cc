#pragma once

#include <string>

namespace mppt::platform {

// This process's id, as the system's tools show it.
long process_id() noexcept;

// This machine's name on the network (UTF-8); empty when the system gives none.
std::string host_name();

}  // namespace mppt::platform
