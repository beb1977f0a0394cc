#pragma once

#include <string>

namespace mppt::report {

// Text inside quotes of the given kind, as CSV and gnuplot both read it: a
// quote inside is written twice, and a line break becomes a space so that the
// text stays on its line.
std::string quoted_text(const std::string& text, char quote);

// A CSV field: double quotes.
inline std::string csv_quoted(const std::string& text) { return quoted_text(text, '"'); }

}  // namespace mppt::report
