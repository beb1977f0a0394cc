/*
 * Finds the one mapping comment among a netlist's lines and lays a run's overrides over it.
 * mapping_line checks every line, accepts one whose text after '*' and blanks starts with the tag
 * in any case, and splits the rest into whitespace-separated KEY=VALUE items. with_overrides then
 * replaces fields and checks that v, i and duty all end up named. Errors are
 * std::invalid_argument, prefixed with the file, and with the line where one is known.
 */
#include "circuit/mapping_line.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "circuit/spice_number.hpp"

namespace mppt::circuit {

namespace {

// Compared with lower-cased text, so any capitalisation of the tag matches.
constexpr std::string_view kMappingTag = "mppt_bench:";

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string where(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// The text after the tag of a mapping line ("* mppt_bench: ..."), if the line is one.
std::optional<std::string_view> mapping_body(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '*') return std::nullopt;
    std::string_view rest = line.substr(first + 1);
    // Skips the blanks after '*'; min keeps remove_prefix in range when the rest is all blanks and
    // find gives npos.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    // substr clamps to the text, so a rest shorter than the tag simply fails the comparison.
    if (lower(rest.substr(0, kMappingTag.size())) != kMappingTag) return std::nullopt;
    return rest.substr(kMappingTag.size());
}

}  // namespace

MappingNames mapping_line(const std::string& file, const std::vector<std::string>& lines) {
    MappingNames m;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto body = mapping_body(lines[k]);
        if (!body) continue;
        const int line = static_cast<int>(k + 1);
        // m.line is 0 until a mapping line is found, so a second match throws and names both
        // lines.
        if (m.line != 0) {
            throw std::invalid_argument(where(file, line) + "a second mapping line (the first is line " +
                                        std::to_string(m.line) + "); keep one");
        }
        m.line = line;
        std::istringstream items{std::string(*body)};
        for (std::string item; items >> item;) {
            const std::size_t eq = item.find('=');
            const std::string key = lower(item.substr(0, eq));
            // Only the key is lower-cased, so node and source names keep their case. An item with
            // no '=', or with nothing after it, throws.
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            if (value.empty()) {
                throw std::invalid_argument(where(file, line) + "mapping item '" + item +
                                            "' is not KEY=VALUE; write v=NODE i=VSOURCE duty=VSOURCE [max-step=TIME]");
            }
            if (key == "v") m.v_node = value;
            else if (key == "i") m.i_source = value;
            else if (key == "duty") m.duty_source = value;
            else if (key == "max-step") {
                // Parsed as a SPICE number in seconds; a zero, negative or unreadable value
                // throws. A repeated key keeps its last value.
                const auto t = spice_number(value);
                if (!t || !(*t > 0.0)) {
                    throw std::invalid_argument(where(file, line) + "max-step=" + value + " is not a positive time");
                }
                m.max_step_s = *t;
            } else {
                throw std::invalid_argument(where(file, line) + "unknown mapping key '" + key +
                                            "'; the keys are v, i, duty and max-step");
            }
        }
    }
    return m;
}

// Non-empty override names win, as does a positive max-step. The names still missing are then
// gathered in the order v, i, duty, for example 'i, duty', and reported in one message.
MappingNames with_overrides(const std::string& file, MappingNames m, const MappingNames& o) {
    if (!o.v_node.empty()) m.v_node = o.v_node;
    if (!o.i_source.empty()) m.i_source = o.i_source;
    if (!o.duty_source.empty()) m.duty_source = o.duty_source;
    if (o.max_step_s > 0.0) m.max_step_s = o.max_step_s;
    std::string missing;
    for (const auto& [key, value] : {std::pair{"v", &m.v_node}, {"i", &m.i_source}, {"duty", &m.duty_source}}) {
        if (value->empty()) missing += missing.empty() ? key : std::string(", ") + key;
    }
    if (!missing.empty()) {
        throw std::invalid_argument(file + ": the mapping names no " + missing +
                                    "; add a line '* mppt_bench: v=NODE i=VSOURCE duty=VSOURCE' or give --netlist-v, "
                                    "--netlist-i, --netlist-duty");
    }
    return m;
}

}  // namespace mppt::circuit
