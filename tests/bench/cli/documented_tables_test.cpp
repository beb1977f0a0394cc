// The tables docs/running.md gives are the bench's own: each row of the
// code's table is a row of the page's, in the page's words.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/exit_status.hpp"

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

}  // namespace
