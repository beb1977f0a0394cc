#include "netlist/netlist_mapping.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "paths/path_text.hpp"

namespace mppt::netlist {

namespace {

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

NetlistMapping mapping_of(const NetlistText& n, const NetlistSettings& o) {
    circuit::MappingNames overrides;
    overrides.v_node = o.v_node;
    overrides.i_source = o.i_source;
    overrides.duty_source = o.duty_source;
    overrides.max_step_s = o.max_step_s;
    return circuit::with_overrides(n.file, circuit::mapping_line(n.file, n.lines), overrides);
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
