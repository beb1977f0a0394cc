#include "netlist/netlist_mapping.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "paths/path_text.hpp"

namespace mppt::netlist {

namespace {

constexpr std::string_view kMappingTag = "mppt_bench:";

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<std::string> tokens_of(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

std::string where(const NetlistText& n, int line) { return n.file + ":" + std::to_string(line) + ": "; }

// The text after the tag of a mapping line ("* mppt_bench: ..."), if the line is one.
std::optional<std::string_view> mapping_body(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '*') return std::nullopt;
    std::string_view rest = line.substr(first + 1);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    if (lower(rest.substr(0, kMappingTag.size())) != kMappingTag) return std::nullopt;
    return rest.substr(kMappingTag.size());
}

NetlistMapping mapping_line(const NetlistText& n) {
    NetlistMapping m;
    for (std::size_t k = 0; k < n.lines.size(); ++k) {
        const auto body = mapping_body(n.lines[k]);
        if (!body) continue;
        const int line = static_cast<int>(k + 1);
        if (m.line != 0) {
            throw std::invalid_argument(where(n, line) + "a second mapping line (the first is line " +
                                        std::to_string(m.line) + "); keep one");
        }
        m.line = line;
        for (const std::string& item : tokens_of(*body)) {
            const std::size_t eq = item.find('=');
            const std::string key = lower(item.substr(0, eq));
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            if (value.empty()) {
                throw std::invalid_argument(where(n, line) + "mapping item '" + item +
                                            "' is not KEY=VALUE; write v=NODE i=VSOURCE duty=VSOURCE [max-step=TIME]");
            }
            if (key == "v") m.v_node = value;
            else if (key == "i") m.i_source = value;
            else if (key == "duty") m.duty_source = value;
            else if (key == "max-step") {
                const auto t = spice_number(value);
                if (!t || !(*t > 0.0)) {
                    throw std::invalid_argument(where(n, line) + "max-step=" + value + " is not a positive time");
                }
                m.max_step_s = *t;
            } else {
                throw std::invalid_argument(where(n, line) + "unknown mapping key '" + key +
                                            "'; the keys are v, i, duty and max-step");
            }
        }
    }
    return m;
}

// The line (1-based) of the element named `name`, 0 when there is none.
// Elements inside a subcircuit are not the top level's and are skipped.
int element_line(const NetlistText& n, std::string_view name) {
    const std::string wanted = lower(name);
    int depth = 0;
    for (std::size_t k = 1; k < n.lines.size(); ++k) {  // line 1 is the title
        const std::vector<std::string> t = tokens_of(n.lines[k]);
        if (t.empty()) continue;
        const std::string first = lower(t[0]);
        if (first == ".subckt") ++depth;
        if (first == ".ends") --depth;
        if (depth == 0 && first == wanted) return static_cast<int>(k + 1);
    }
    return 0;
}

}  // namespace

NetlistText read_netlist(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::invalid_argument("netlist " + paths::text_of_path(file) + ": cannot be read");
    NetlistText n{paths::text_of_path(file), {}};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        n.lines.push_back(line);
    }
    if (n.lines.empty()) throw std::invalid_argument("netlist " + paths::text_of_path(file) + ": the file is empty");
    return n;
}

std::optional<double> spice_number(std::string_view text) {
    double x = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec != std::errc() || !std::isfinite(x)) return std::nullopt;
    const std::string suffix = lower(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)));
    if (suffix.empty()) return x;
    if (!std::isalpha(static_cast<unsigned char>(suffix[0]))) return std::nullopt;
    if (suffix.rfind("meg", 0) == 0) return x * 1e6;
    switch (suffix[0]) {
        case 'f':
            return x * 1e-15;
        case 'p':
            return x * 1e-12;
        case 'n':
            return x * 1e-9;
        case 'u':
            return x * 1e-6;
        case 'm':
            return x * 1e-3;
        case 'k':
            return x * 1e3;
        case 'g':
            return x * 1e9;
        case 't':
            return x * 1e12;
        default:
            return x;  // a unit without scale ("2s")
    }
}

NetlistMapping mapping_of(const NetlistText& n, const NetlistSettings& o) {
    NetlistMapping m = mapping_line(n);
    if (!o.v_node.empty()) m.v_node = o.v_node;
    if (!o.i_source.empty()) m.i_source = o.i_source;
    if (!o.duty_source.empty()) m.duty_source = o.duty_source;
    if (o.max_step_s > 0.0) m.max_step_s = o.max_step_s;
    std::string missing;
    for (const auto& [key, value] : {std::pair{"v", &m.v_node}, {"i", &m.i_source}, {"duty", &m.duty_source}}) {
        if (value->empty()) missing += missing.empty() ? key : std::string(", ") + key;
    }
    if (!missing.empty()) {
        throw std::invalid_argument(n.file + ": the mapping names no " + missing +
                                    "; add a line '* mppt_bench: v=NODE i=VSOURCE duty=VSOURCE' or give --netlist-v, "
                                    "--netlist-i, --netlist-duty");
    }
    return m;
}

void check_netlist(const NetlistText& n, const NetlistMapping& m) {
    const std::string mapped_at = m.line != 0 ? where(n, m.line) : n.file + ": ";
    for (std::size_t k = 1; k < n.lines.size(); ++k) {
        const std::vector<std::string> t = tokens_of(n.lines[k]);
        if (t.empty()) continue;
        const std::string first = lower(t[0]);
        if (first == ".tran" || first == ".control" || first == ".endc" || first == ".op" || first == ".dc") {
            throw std::invalid_argument(where(n, static_cast<int>(k + 1)) + first +
                                        ": the bench writes the analysis itself (a transient over the run); leave "
                                        "this line out");
        }
        if (first == ".save") {
            throw std::invalid_argument(where(n, static_cast<int>(k + 1)) +
                                        ".save: the bench keeps no vectors (memory would grow with the run) and "
                                        "reads the mapped ones as ngspice makes them; leave this line out");
        }
    }
    const int duty = element_line(n, m.duty_source);
    if (duty == 0) {
        throw std::invalid_argument(mapped_at + "duty=" + m.duty_source + " names no source of the netlist");
    }
    std::vector<std::string> duty_tokens = tokens_of(n.lines[static_cast<std::size_t>(duty - 1)]);
    for (std::string& t : duty_tokens) t = lower(t);
    const auto external = std::find(duty_tokens.begin(), duty_tokens.end(), "external");
    if (duty_tokens[0][0] != 'v' || external == duty_tokens.end() || duty_tokens.size() != 4) {
        throw std::invalid_argument(where(n, duty) + "the duty source must be a voltage source written '" +
                                    m.duty_source +
                                    " NODE+ NODE- EXTERNAL' (without DC: ngspice 39 fails to start "
                                    "on 'DC 0 EXTERNAL')");
    }
    const int sense = element_line(n, m.i_source);
    if (sense == 0) {
        throw std::invalid_argument(mapped_at + "i=" + m.i_source + " names no source of the netlist");
    }
    if (std::tolower(static_cast<unsigned char>(m.i_source[0])) != 'v') {
        throw std::invalid_argument(where(n, sense) + "i=" + m.i_source +
                                    " must be a voltage source (a 0 V source in series with the array)");
    }
}

}  // namespace mppt::netlist
