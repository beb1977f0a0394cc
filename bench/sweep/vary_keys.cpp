#include "sweep/vary_keys.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace mppt::sweep {

namespace {

// The registry's varied rows, in its order.
const std::vector<VaryKey>& keys() {
    static const std::vector<VaryKey> varied = [] {
        std::vector<VaryKey> k;
        for (const bench::Setting& s : bench::settings_registry()) {
            if (s.varied) k.push_back(s);
        }
        return k;
    }();
    return varied;
}

const VaryKey& key_of(std::string_view name) {
    const VaryKey* k = vary_key_named(name);
    if (k == nullptr) throw std::logic_error("no varied setting '" + std::string(name) + "'");
    return *k;
}

}  // namespace

std::span<const VaryKey> vary_keys() { return keys(); }

const VaryKey* vary_key_named(std::string_view name) {
    for (const VaryKey& k : keys()) {
        if (k.name == name) return &k;
    }
    return nullptr;
}

const VaryKey* vary_key_of_column(std::string_view column) {
    for (const VaryKey& k : keys()) {
        if (k.column == column) return &k;
    }
    return nullptr;
}

const VaryKey& host_step_key() { return key_of("host-step"); }
const VaryKey& step_key() { return key_of("step"); }
const VaryKey& period_key() { return key_of("period"); }

std::string value_problem(const VaryKey& key, double value) {
    std::string why = key.range.problem(value);
    if (why.empty() && key.whole() && value != std::floor(value)) {
        why = fmt::format("{} {} is not a whole number", key.range.quantity, checks::number_text(value));
    }
    return checks::at(key.name, why);
}

std::string unknown_key(std::string_view name) {
    std::string names;
    for (const VaryKey& k : vary_keys()) names += fmt::format("{}{}", names.empty() ? "" : ", ", k.name);
    return fmt::format("unknown key '{}'; the keys are: {}", name, names);
}

std::string describe_value(const VaryKey& key, double value) {
    return fmt::format("{}={}{}{}", key.name, checks::number_text(value), key.unit.empty() ? "" : " ", key.unit);
}

}  // namespace mppt::sweep
