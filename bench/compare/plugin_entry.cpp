#include "compare/plugin_entry.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "checks/item_list.hpp"
#include "checks/valid_range.hpp"
#include "paths/path_text.hpp"

namespace mppt::compare {

namespace {

double number_of(const std::string& entry, std::string_view key, std::string_view value, const char* unit) {
    const std::string text(value);
    const checks::ReadNumber read = checks::read_number(text);
    if (!read.why.empty() || !std::isfinite(read.value)) {
        throw std::invalid_argument("compare: '" + entry + "': " + std::string(key) + "='" + text + "' " +
                                    (read.why.empty() ? std::string("is not a finite number") : read.why) +
                                    "; give a number of " + unit);
    }
    return read.value;
}

}  // namespace

PluginEntry parse_plugin_entry(const std::string& text) {
    PluginEntry e;
    e.text = text;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find('=', colon) == std::string::npos) {
        e.path = paths::path_of_text(text);
    } else {
        e.path = paths::path_of_text(std::string_view(text).substr(0, colon));
        std::vector<std::string> items;
        try {
            items = checks::list_items(std::string_view(text).substr(colon + 1));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("compare: '" + text + "': settings: " + e.what());
        }
        for (const std::string_view item : items) {
            const std::size_t eq = item.find('=');
            const std::string_view key = item.substr(0, eq);
            const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
            const bool repeated = (key == "step" && e.step_v) || (key == "period" && e.period_ticks);
            if (repeated && eq != std::string_view::npos) {
                throw std::invalid_argument("compare: '" + text + "': '" + std::string(key) +
                                            "' is given twice; give it once");
            }
            if (key == "step" && eq != std::string_view::npos) {
                e.step_v = number_of(text, key, value, "volts");
            } else if (key == "period" && eq != std::string_view::npos) {
                e.period_ticks = number_of(text, key, value, "ticks");
            } else {
                throw std::invalid_argument("compare: '" + text + "': unknown setting '" + std::string(item) +
                                            "'; write PLUGIN or PLUGIN:step=VOLTS,period=TICKS");
            }
        }
    }
    if (e.path.empty()) {
        throw std::invalid_argument("compare: '" + text +
                                    "' names no plug-in file; write PLUGIN or "
                                    "PLUGIN:step=VOLTS,period=TICKS");
    }
    return e;
}

}  // namespace mppt::compare
