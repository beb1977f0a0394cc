#include "cli/module_option.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/item_list.hpp"
#include "checks/valid_range.hpp"
#include "pv/condition_ranges.hpp"

namespace mppt::cli {

namespace {

// The last key, gamma_pmp [%/K], is optional.
constexpr std::array<const char*, 8> kKeys = {"voc",       "isc",      "vmp",   "imp",
                                              "alpha_isc", "beta_voc", "cells", "gamma_pmp"};
constexpr std::size_t kRequiredKeys = 7;

// One item of a comma-separated KEY=VALUE list, split at its first '='.
struct KeyValue {
    std::string item;
    std::string key;    // the whole item when it has no '='
    std::string value;  // empty when it has no '='
    bool has_value;
};

// The items of `text`; an empty one (",," or a comma at an end) is refused
// with `option` and its position.
std::vector<KeyValue> key_values(const std::string& option, const std::string& text) {
    std::vector<KeyValue> items;
    std::vector<std::string> written;
    try {
        written = checks::list_items(text);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(option + ": " + e.what());
    }
    for (std::string& item : written) {
        const std::size_t eq = item.find('=');
        const bool has_value = eq != std::string::npos;
        std::string key = item.substr(0, eq), value = has_value ? item.substr(eq + 1) : std::string();
        items.push_back({std::move(item), std::move(key), std::move(value), has_value});
    }
    return items;
}

// `what` names the value in a refusal: "--module: parameter 'voc'".
double parse_number(const std::string& what, const std::string& value) {
    const checks::ReadNumber read = checks::read_number(value);
    if (!read.why.empty()) throw std::invalid_argument(what + ": '" + value + "' " + read.why);
    if (!std::isfinite(read.value)) throw std::invalid_argument(what + ": '" + value + "' is not a finite number");
    return read.value;
}

}  // namespace

pv::Datasheet parse_module(const std::string& text) {
    std::array<double, kKeys.size()> values{};
    std::array<bool, kKeys.size()> seen{};
    for (const KeyValue& kv : key_values("--module", text)) {
        if (!kv.has_value) {
            throw std::invalid_argument("module parameter '" + kv.item + "' has no value; write it as key=value");
        }
        const std::string& key = kv.key;
        std::size_t k = 0;
        while (k < kKeys.size() && key != kKeys[k]) ++k;
        if (k == kKeys.size()) {
            throw std::invalid_argument(
                "unknown module parameter '" + key +
                "'; the parameters are voc, isc, vmp, imp, alpha_isc, beta_voc, cells and optionally gamma_pmp");
        }
        if (seen[k]) throw std::invalid_argument("module parameter '" + key + "' is given twice");
        seen[k] = true;
        values[k] = parse_number("module parameter '" + key + "'", kv.value);
    }
    for (std::size_t k = 0; k < kRequiredKeys; ++k) {
        if (!seen[k]) {
            throw std::invalid_argument(std::string("module parameter '") + kKeys[k] +
                                        "' is missing; give all of voc, isc, vmp, imp, alpha_isc, beta_voc, cells");
        }
    }
    if (values[6] != std::floor(values[6]) || values[6] < 1.0 || values[6] > 1e4) {
        throw std::invalid_argument("module parameter 'cells' must be a whole number of cells in series");
    }
    pv::Datasheet d{values[0], values[1], values[2], values[3], values[4], values[5], static_cast<int>(values[6])};
    if (seen[7]) d.gamma_pmp_percent_per_k = values[7];
    return d;
}

std::string format_module(const pv::Datasheet& d) {
    std::string text = fmt::format("voc={},isc={},vmp={},imp={},alpha_isc={},beta_voc={},cells={}", d.voc_v, d.isc_a,
                                   d.vmp_v, d.imp_a, d.alpha_isc_a_per_k, d.beta_voc_v_per_k, d.cells_in_series);
    if (!std::isnan(d.gamma_pmp_percent_per_k)) text += fmt::format(",gamma_pmp={}", d.gamma_pmp_percent_per_k);
    return text;
}

pv::BypassDiode parse_bypass_diode(const std::string& text) {
    pv::BypassDiode diode;
    bool seen_is = false, seen_n = false;
    for (const KeyValue& kv : key_values("--bypass-diode", text)) {
        const std::string& key = kv.key;
        if (!kv.has_value || (key != "is" && key != "n")) {
            throw std::invalid_argument("--bypass-diode: '" + kv.item + "' is not is=AMPS or n=IDEALITY");
        }
        const checks::ValidRange& range = key == "is" ? pv::kBypassSaturationCurrentRange : pv::kBypassIdealityRange;
        double x = 0.0;
        const std::string problem = range.problem_of_text(kv.value, x);
        if (!problem.empty()) throw std::invalid_argument("--bypass-diode: " + key + ": " + problem);
        bool& seen = key == "is" ? seen_is : seen_n;
        if (seen) throw std::invalid_argument("--bypass-diode: '" + key + "' is given twice");
        seen = true;
        (key == "is" ? diode.saturation_current_a : diode.ideality) = x;
    }
    return diode;
}

}  // namespace mppt::cli
