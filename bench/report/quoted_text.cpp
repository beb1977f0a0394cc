/*
 * Wraps text in the given quote character, doubling quotes inside and turning CR or LF into
 * spaces; with ' the text a'b gives 'a''b'.
 */
#include "report/quoted_text.hpp"

namespace mppt::report {

std::string quoted_text(const std::string& text, char quote) {
    std::string q(1, quote);
    for (char c : text) {
        if (c == quote) q += std::string(2, quote);
        else if (c == '\n' || c == '\r') q += ' ';
        else q += c;
    }
    return q + quote;
}

}  // namespace mppt::report
