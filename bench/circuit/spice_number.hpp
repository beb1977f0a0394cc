#pragma once

#include <optional>
#include <string_view>

namespace mppt::circuit {

// A SPICE number ("10u", "1.5meg", "2e-6", "25mil"): the value, or nothing
// when the text is not one. The scale factors are SPICE's (f p n u m k meg
// g t, mil = 25.4e-6), case-insensitive; letters after them are a unit and
// ignored ("0.5us", "10uF"), as SPICE does.
std::optional<double> spice_number(std::string_view text);

}  // namespace mppt::circuit
