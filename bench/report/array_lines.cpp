#include "report/array_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "paths/path_text.hpp"
#include "plant/stage_model.hpp"
#include "pv/cec_model.hpp"
#include "netlist/netlist_stage.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::report {

std::string shading_text(const pv::Conditions& c, int substrings) {
    const std::size_t n = static_cast<std::size_t>(std::clamp(substrings, 0, pv::kMaxShadedSubstrings));
    std::size_t last = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (c.shading[k] != 1.0) last = k + 1;
    }
    if (last == 0) return "none";
    std::string s;
    for (std::size_t k = 0; k < last; ++k) s += fmt::format("{}{:g}", k == 0 ? "" : ",", c.shading[k]);
    return s;
}

namespace {

// The scenario's shading in words: the fractions where they hold throughout,
// or that they change over the profile; empty without any shading.
std::string scenario_shading(const bench::RunSettings& s) {
    const int substrings = s.layout.modules_in_series * s.module.substrings;
    const auto n = static_cast<std::ptrdiff_t>(std::clamp(substrings, 0, pv::kMaxShadedSubstrings));
    const auto& points = s.profile.breakpoints();
    if (points.empty()) return "";
    const auto& first = points.front().conditions.shading;
    for (const auto& b : points) {
        if (!std::equal(first.begin(), first.begin() + n, b.conditions.shading.begin())) {
            return "changes over the profile";
        }
    }
    const std::string text = shading_text(points.front().conditions, substrings);
    return text == "none" ? "" : "fractions " + text + " of the irradiance along each string";
}

}  // namespace

void print_array_lines(std::FILE* out, const bench::RunSettings& s) {
    const pv::Datasheet& d = s.module.datasheet;
    fmt::print(
        out, "array      {} in series x {} in parallel of a {}-cell module (Voc {} V, Isc {} A, Vmp {} V, Imp {} A)\n",
        s.layout.modules_in_series, s.layout.strings_in_parallel, d.cells_in_series, d.voc_v, d.isc_a, d.vmp_v,
        d.imp_a);
    if (!s.module.name.empty()) {
        const pv::CecParameters& c = *s.module.parameters;
        fmt::print(out,
                   "module     {} (library): a_ref {:.6g} V, I_L {:.6g} A, I_o {:.6g} A, R_s {:.6g} ohm, R_sh {:.6g} "
                   "ohm, Adjust {:.6g} %\n",
                   s.module.name, c.reference.modified_ideality_v, c.reference.photocurrent_a,
                   c.reference.saturation_current_a, c.reference.series_resistance_ohm,
                   c.reference.shunt_resistance_ohm(), c.adjust_percent);
    } else if (!s.module.parameters) {
        // Only a fit that is not the plain exact one is worth a line.
        const pv::ModuleFit fit = pv::fit_module(d);
        if (!fit.exact || !std::isnan(d.gamma_pmp_percent_per_k)) fmt::print(out, "module     {}\n", fit.description());
    }
    if (const std::string shading = scenario_shading(s); !shading.empty()) {
        fmt::print(out, "shading    {}; {} substrings per module, each with a bypass diode (is {:g} A, n {:g})\n",
                   shading, s.module.substrings, s.module.bypass.saturation_current_a, s.module.bypass.ideality);
    }
    if (s.stage_model == plant::StageModel::netlist) {
        // The circuit is the netlist's: the bench's boost values do not apply.
        const netlist::NetlistSettings& n = s.netlist;
        fmt::print(out, "stage      netlist {}{}{}{}, duty clamped to [{}, {}]; sensors: voltage {}, current {}\n",
                   paths::text_of_path(n.file), n.v_node.empty() ? "" : ", v=" + n.v_node,
                   n.i_source.empty() ? "" : ", i=" + n.i_source,
                   n.duty_source.empty() ? "" : ", duty=" + n.duty_source, s.boost.duty_min, s.boost.duty_max,
                   sensors::format_channel(s.sensors.voltage), sensors::format_channel(s.sensors.current));
        if (n.engine == netlist::NetlistEngine::pwl) {
            for (const std::string& note : netlist::pwl_netlist_notes(n, s.host_step_s, s.profile.duration_s())) {
                fmt::print(out, "note       {}\n", note);
            }
        }
        return;
    }
    fmt::print(out, "boost      L {} mH, R_L {} ohm, C {} uF, bus {} V, duty clamped to [{}, {}]\n",
               1e3 * s.boost.inductance_h, s.boost.inductor_resistance_ohm, 1e6 * s.boost.capacitance_f,
               s.boost.bus_voltage_v, s.boost.duty_min, s.boost.duty_max);
    fmt::print(out,
               "stage      {} model at {:g} kHz, diode drop {} V, switch {} ohm; sensors: voltage {}, current {}\n",
               plant::name_of(s.stage_model), 1e-3 * s.boost.switching_frequency_hz, s.boost.diode_drop_v,
               s.boost.switch_resistance_ohm, sensors::format_channel(s.sensors.voltage),
               sensors::format_channel(s.sensors.current));
}

}  // namespace mppt::report
