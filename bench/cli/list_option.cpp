/*
 * add_number_list registers an option whose callback runs parse_number_list over all of its
 * arguments and stores the numbers in the caller's vector. A refusal becomes a
 * CLI::ValidationError under the option's name.
 */
#include "cli/list_option.hpp"

#include <stdexcept>

#include "checks/item_list.hpp"

namespace mppt::cli {

std::vector<double> parse_number_list(const std::vector<std::string>& arguments, const checks::ValidRange& range,
                                      Repeats repeats) {
    std::vector<double> values;
    std::vector<std::string> written;
    for (const std::string& argument : arguments) {
        // Items from every argument are joined in order; for example, "1000,800" and "600" give
        // 1000, 800, 600.
        for (std::string& item : checks::list_items(argument)) {
            double x = 0.0;
            const std::string problem = range.problem_of_text(item, x);
            // The first item out of range ends the parse, so no partial list is returned.
            if (!problem.empty()) throw std::invalid_argument(problem);
            values.push_back(x);
            // The text of each item is kept next to its value, so a repeat can be named as the
            // user wrote it.
            written.push_back(std::move(item));
        }
    }
    if (repeats == Repeats::refused) {
        const std::string problem = checks::repeat_problem(values, written);
        if (!problem.empty()) throw std::invalid_argument(problem);
    }
    return values;
}

CLI::Option* add_number_list(CLI::App& app, const std::string& name, std::vector<double>& values,
                             const std::string& help, const checks::ValidRange& range, Repeats repeats) {
    std::string shown;
    // The default shown in the help comes from the vector's current values; for example, {1000,
    // 800} shows "1000,800", and an empty vector shows no default.
    for (double v : values) shown += (shown.empty() ? "" : ",") + checks::number_text(v);
    // The range is a constant of its library (string_views into literals).
    CLI::Option* option = app.add_option_function<std::vector<std::string>>(
        name,
        [&values, range, repeats, name](const std::vector<std::string>& arguments) {
            try {
                values = parse_number_list(arguments, range, repeats);
            } catch (const std::invalid_argument& e) {
                throw CLI::ValidationError(name, e.what());
            }
        },
        help);
    option->type_name("LIST");
    if (!shown.empty()) option->default_str(shown);
    return option;
}

}  // namespace mppt::cli
