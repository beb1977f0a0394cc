#include "checks/item_list.hpp"

#include <stdexcept>

#include "checks/valid_range.hpp"

namespace mppt::checks {

std::vector<std::string> list_items(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (item.empty()) {
            throw std::invalid_argument("item " + std::to_string(items.size() + 1) + " of '" + std::string(text) +
                                        "' is empty; remove the extra comma or give a value");
        }
        items.emplace_back(item);
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

std::optional<Repeat> first_repeat(const std::vector<double>& values) {
    // Lists are short (a sweep axis, a few levels): the quadratic scan keeps
    // the first repeat in reading order.
    for (std::size_t second = 1; second < values.size(); ++second) {
        for (std::size_t first = 0; first < second; ++first) {
            if (values[first] == values[second]) return Repeat{first, second};
        }
    }
    return std::nullopt;
}

std::string repeat_problem(const std::vector<double>& values, const std::vector<std::string>& as_written) {
    const std::optional<Repeat> repeat = first_repeat(values);
    if (!repeat) return {};
    std::string shown = number_text(values[repeat->first]);
    if (repeat->second < as_written.size()) {
        shown = as_written[repeat->first];
        if (as_written[repeat->second] != shown) shown += " (as " + as_written[repeat->second] + ")";
    }
    return shown + " is given twice (items " + std::to_string(repeat->first + 1) + " and " +
           std::to_string(repeat->second + 1) + "); give each value once, it would run the same point twice";
}

}  // namespace mppt::checks
