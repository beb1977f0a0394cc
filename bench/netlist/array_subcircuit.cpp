#include "netlist/array_subcircuit.hpp"

#include <charconv>
#include <fmt/format.h>

#include "pv/conditions_model.hpp"
#include "pv/silicon.hpp"

namespace mppt::netlist {

namespace {

constexpr std::size_t kSunIndex = pv::kMaxShadedSubstrings;  // the substrings past the shading list
constexpr std::string_view kPrefix = "vmppt_";

// Exponentials past this argument continue as their tangent: no physical
// point of the array gets there (a substring's open circuit is some 20 a),
// but a Newton iterate may, and exp would overflow.
constexpr double kExpLinearFrom = 80.0;

std::string index_name(std::size_t k) { return k == kSunIndex ? std::string("sun") : std::to_string(k); }

// One substring's cells at the conditions with its share of the light.
pv::DiodeParameters substring_at(const pv::PvArray& array, const pv::Conditions& conditions, double fraction) {
    pv::Conditions c = conditions;
    c.irradiance_w_m2 *= fraction;
    c.shading = pv::Conditions::all_sunny();
    const double alpha = pv::light_current_alpha_a_per_k(array.module().datasheet.alpha_isc_a_per_k,
                                                         array.fit().parameters.adjust_percent);
    pv::DiodeParameters m = pv::at_conditions(array.module_parameters(), alpha, c);
    const double s = array.module().substrings;
    m.modified_ideality_v /= s;
    m.series_resistance_ohm /= s;
    m.shunt_conductance_s *= s;
    return m;
}

// What the external sources carry: each parameter relative to its value at
// the reference conditions, p = p_ref (1 + v(source)). ngspice starts its
// first solution with every node at 0 V, these sources' nodes included; so
// it starts from the array at the reference conditions, whose conductances
// are all there, rather than from an array without any (a singular matrix).
// A parameter that is zero at the reference is carried as it is.
std::string scaled(double reference, std::string_view node) {
    if (reference == 0.0) return fmt::format("v({})", node);
    return fmt::format("{:.17g}*(1+v({}))", reference, node);
}
double relative(double value, double reference) { return reference == 0.0 ? value : value / reference - 1.0; }

}  // namespace

ArrayReference::ArrayReference(const pv::PvArray& array) {
    const pv::DiodeParameters p = substring_at(array, pv::Conditions{}, 1.0);
    light_current_a = p.photocurrent_a;
    shunt_conductance_s = p.shunt_conductance_s;
    saturation_current_a = p.saturation_current_a;
    inverse_ideality_per_v = 1.0 / p.modified_ideality_v;
    inverse_bypass_n_vt_per_v = 1.0 / (array.module().bypass.ideality * pv::silicon::kBoltzmann_ev_per_k *
                                       (pv::Conditions{}.cell_temperature_c + pv::silicon::kKelvinOffset));
}

std::string array_subcircuit(const pv::PvArray& array) {
    const int substrings = array.substrings_per_string();
    const double rs = array.module_parameters().series_resistance_ohm / array.module().substrings;
    const ArrayReference ref(array);
    std::string out;
    auto line = [&out]<class... Args>(fmt::format_string<Args...> format, Args&&... args) {
        out += fmt::format(format, std::forward<Args>(args)...);
        out += '\n';
    };
    line("* The bench's PV array: {} string(s) of {} module(s) in series, {} substrings per module.",
         array.layout().strings_in_parallel, array.layout().modules_in_series, array.module().substrings);
    line("* The conditions arrive through the external sources vmppt_*.");
    // exp never sees an argument past the limit (a function's arguments are
    // all evaluated, so a conditional would not keep it from overflowing).
    line(".func mppt_lexp(x) {{exp(min(x, {0})) + exp({0}) * max(x - {0}, 0)}}", kExpLinearFrom);
    line(".subckt {} p n", kArraySubcircuitName);
    for (int k = 0; k < array.layout().strings_in_parallel; ++k) line("Xstring{} p n mppt_string", k);
    line(".ends {}", kArraySubcircuitName);

    line(".subckt mppt_string p n");
    line("Vmppt_i0 mppt_i0 0 external");
    line("Vmppt_inva mppt_inva 0 external");
    line("Vmppt_invnvt mppt_invnvt 0 external");
    const std::size_t own = std::min<std::size_t>(static_cast<std::size_t>(substrings), pv::kMaxShadedSubstrings);
    for (std::size_t k = 0; k < own; ++k) {
        line("Vmppt_il{0} mppt_il{0} 0 external", k);
        line("Vmppt_gsh{0} mppt_gsh{0} 0 external", k);
    }
    if (static_cast<std::size_t>(substrings) > own) {
        line("Vmppt_ilsun mppt_ilsun 0 external");
        line("Vmppt_gshsun mppt_gshsun 0 external");
    }
    // The exponents multiply by 1/a and 1/(n Vt) rather than divide by a and
    // n Vt: before ngspice's first solution every node, these sources'
    // included, is at 0 V, and a division would start Newton from infinity.
    // Substring k lies between t{k} (+) and t{k+1} (-); t0 is p, the last n.
    auto terminal = [substrings](int k) {
        if (k == 0) return std::string("p");
        if (k == substrings) return std::string("n");
        return fmt::format("t{}", k);
    };
    for (int k = 0; k < substrings; ++k) {
        const std::string plus = terminal(k), minus = terminal(k + 1);
        const std::string sources = index_name(std::min(static_cast<std::size_t>(k), kSunIndex));
        // The cells: Rs from the terminal to the junction x, the junction's
        // current (light - diode - shunt) into x.
        std::string junction = plus;
        if (rs > 0.0) {
            junction = fmt::format("x{}", k);
            line("Rs{} {} {} {:.17g}", k, plus, junction, rs);
        }
        const std::string vj = fmt::format("v({},{})", junction, minus);
        line("Bcells{0} {1} {2} I={3} - {4} * (mppt_lexp({5} * {6}) - 1) - {5} * {7}", k, minus, junction,
             scaled(ref.light_current_a, "mppt_il" + sources), scaled(ref.saturation_current_a, "mppt_i0"), vj,
             scaled(ref.inverse_ideality_per_v, "mppt_inva"), scaled(ref.shunt_conductance_s, "mppt_gsh" + sources));
        // The bypass diode, anode on the substring's - side.
        line("Bbypass{0} {1} {2} I={3:.17g} * (mppt_lexp(v({1},{2}) * {4}) - 1)", k, minus, plus,
             array.module().bypass.saturation_current_a, scaled(ref.inverse_bypass_n_vt_per_v, "mppt_invnvt"));
    }
    line(".ends mppt_string");
    return out;
}

ArraySourceValues::ArraySourceValues(const pv::PvArray& array, const pv::Conditions& conditions) : reference_(array) {
    const int substrings = array.substrings_per_string();
    for (std::size_t k = 0; k <= kSunIndex; ++k) {
        const bool shaded_entry = k < kSunIndex && static_cast<int>(k) < substrings;
        const pv::DiodeParameters p = substring_at(array, conditions, shaded_entry ? conditions.shading[k] : 1.0);
        light_current_a_[k] = p.photocurrent_a;
        shunt_conductance_s_[k] = p.shunt_conductance_s;
        saturation_current_a_ = p.saturation_current_a;
        modified_ideality_v_ = p.modified_ideality_v;
    }
    const double t_k = conditions.cell_temperature_c + pv::silicon::kKelvinOffset;
    bypass_n_vt_v_ = array.module().bypass.ideality * pv::silicon::kBoltzmann_ev_per_k * t_k;
}

std::optional<double> ArraySourceValues::value_of(std::string_view name) const {
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const ArrayReference& r = reference_;
    if (name == "i0") return relative(saturation_current_a_, r.saturation_current_a);
    if (name == "inva") return relative(1.0 / modified_ideality_v_, r.inverse_ideality_per_v);
    if (name == "invnvt") return relative(1.0 / bypass_n_vt_v_, r.inverse_bypass_n_vt_per_v);
    auto indexed = [&name](std::string_view kind) -> std::optional<std::size_t> {
        if (name.substr(0, kind.size()) != kind) return std::nullopt;
        const std::string_view index = name.substr(kind.size());
        if (index == "sun") return kSunIndex;
        std::size_t k = 0;
        const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), k);
        if (ec != std::errc() || end != index.data() + index.size() || k >= kSunIndex) return std::nullopt;
        return k;
    };
    if (const auto k = indexed("il")) return relative(light_current_a_[*k], r.light_current_a);
    if (const auto k = indexed("gsh")) return relative(shunt_conductance_s_[*k], r.shunt_conductance_s);
    return std::nullopt;
}

}  // namespace mppt::netlist
