#pragma once

// mppt_bench modules WORDS: the library's modules whose names contain all
// the words, with their key figures.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace mppt::cli {

struct ModulesOptions {
    std::vector<std::string> words;
    std::size_t limit = 50;
};

CLI::App* add_modules_command(CLI::App& app, ModulesOptions& options);

// Prints the table; returns the process's exit code (0 when any matched).
int run_modules_command(const ModulesOptions& options);

}  // namespace mppt::cli
