#include "compare/plugin_entry.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>

namespace mppt::compare {

namespace {

double number_of(const std::string& entry, std::string_view key, std::string_view value, const char* unit) {
    const std::string text(value);
    std::size_t used = 0;
    double x = 0.0;
    try {
        x = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(x)) {
        throw std::invalid_argument("compare: '" + entry + "': " + std::string(key) + "='" + text +
                                    "' is not a number of " + unit);
    }
    return x;
}

}  // namespace

PluginEntry parse_plugin_entry(const std::string& text) {
    PluginEntry e;
    e.text = text;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find('=', colon) == std::string::npos) {
        e.path = text;
    } else {
        e.path = text.substr(0, colon);
        const std::string_view settings = std::string_view(text).substr(colon + 1);
        for (std::size_t begin = 0;;) {
            const std::size_t comma = settings.find(',', begin);
            const std::string_view item = settings.substr(begin, comma - begin);
            const std::size_t eq = item.find('=');
            const std::string_view key = item.substr(0, eq);
            const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
            if (key == "step" && eq != std::string_view::npos) {
                e.step_v = number_of(text, key, value, "volts");
            } else if (key == "period" && eq != std::string_view::npos) {
                e.period_ticks = number_of(text, key, value, "ticks");
            } else {
                throw std::invalid_argument("compare: '" + text + "': unknown setting '" + std::string(item) +
                                            "'; write PLUGIN or PLUGIN:step=VOLTS,period=TICKS");
            }
            if (comma == std::string_view::npos) break;
            begin = comma + 1;
        }
    }
    if (e.path.empty()) {
        throw std::invalid_argument("compare: '" + text + "' names no plug-in file; write PLUGIN or "
                                    "PLUGIN:step=VOLTS,period=TICKS");
    }
    return e;
}

}  // namespace mppt::compare
