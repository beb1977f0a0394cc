// The tables docs/running.md gives are the bench's own: each row of the
// code's table is a row of the page's, in the page's words.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.hpp"
#include "loop/settings_registry.hpp"

namespace {

std::string page(const char* name) {
    std::ifstream in(std::string(MPPT_DOCS_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DocumentedTables, ExitStatusesAreTheCodesTable) {
    const std::string running = page("running.md");
    ASSERT_FALSE(running.empty());
    int previous = -1;
    for (const mppt::cli::ExitStatusRow& row : mppt::cli::kExitStatusTable) {
        const int status = mppt::cli::code(row.status);
        EXPECT_LT(previous, status) << "the table is in order of the status";
        previous = status;
        const std::string line = fmt::format("| {} | {} |\n", status, row.meaning);
        EXPECT_NE(running.find(line), std::string::npos) << "docs/running.md lacks the row\n" << line;
    }
    EXPECT_EQ(mppt::cli::stopped_status(2), 130);
    EXPECT_EQ(mppt::cli::stopped_status(15), 143);
}

// The text between each pair of backticks. (Not std::regex: GCC 12 warns
// inside its regex compiler under the sanitizers' optimisation.)
std::vector<std::string> quoted_spans(const std::string& text) {
    std::vector<std::string> spans;
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return spans;
}

// The option names quoted in a cell: "`--series N`" names "series".
std::vector<std::string> option_names(const std::string& cell) {
    std::vector<std::string> names;
    for (const std::string& span : quoted_spans(cell)) {
        if (span.rfind("--", 0) != 0) continue;
        const std::size_t end = span.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2);
        names.push_back(span.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    }
    return names;
}

// Every row of the options table names options of the registry (or the
// outputs, which are not settings of a run), every option of the registry
// has its row, and each default the table gives is the registry's: a
// number as the same number, a choice or a list as the same text.
TEST(DocumentedTables, OptionsTableIsTheSettingsRegistry) {
    const std::string running = page("running.md");
    const std::set<std::string> outputs{"csv", "plot", "json", "yes"};
    std::set<std::string> documented;
    std::istringstream lines(running);
    int checked_defaults = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `--", 0) != 0) continue;
        // | options | default | meaning |
        const std::size_t first_end = line.find('|', 1);
        const std::size_t second_end = line.find('|', first_end + 1);
        ASSERT_NE(second_end, std::string::npos) << line;
        const std::vector<std::string> names = option_names(line.substr(0, first_end));
        const std::vector<std::string> defaults =
            quoted_spans(line.substr(first_end + 1, second_end - first_end - 1));
        for (std::size_t k = 0; k < names.size(); ++k) {
            documented.insert(names[k]);
            if (outputs.count(names[k]) > 0) continue;
            const mppt::bench::Setting* row = mppt::bench::find_setting(names[k]);
            ASSERT_NE(row, nullptr) << "docs/running.md documents --" << names[k] << ", which is no setting";
            if (defaults.size() != names.size()) continue;  // a default in words, or one for several options
            if (!std::isnan(row->default_number)) {
                EXPECT_EQ(std::stod(defaults[k]), row->default_number) << "--" << names[k];
                ++checked_defaults;
            } else if (row->default_text.empty()) {
                continue;
            } else if (row->type == mppt::bench::SettingType::choice ||
                       row->type == mppt::bench::SettingType::number_list || names[k] == "bypass-diode") {
                EXPECT_EQ(defaults[k], row->default_text) << "--" << names[k];
                ++checked_defaults;
            }
        }
    }
    for (const mppt::bench::Setting& row : mppt::bench::settings_registry()) {
        if (row.is_option()) {
            EXPECT_EQ(documented.count(std::string(row.name)), 1u) << "docs/running.md lacks --" << row.name;
        }
    }
    EXPECT_GE(checked_defaults, 20);
}

}  // namespace
