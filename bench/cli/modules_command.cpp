#include "cli/modules_command.hpp"

#include <fmt/format.h>

#include "cli/exit_status.hpp"
#include "pv/module_library.hpp"

namespace mppt::cli {

CLI::App* add_modules_command(CLI::App& app, ModulesOptions& options) {
    CLI::App* cmd = app.add_subcommand(
        "modules",
        "list the library's modules whose names contain all of WORDS (letter case aside), with their "
        "figures at 1000 W/m2 and 25 degC; use a name with --module-name");
    cmd->add_option("words", options.words, "words of the module's name, e.g. Canadian 300")->required();
    cmd->add_option("--limit", options.limit, "list at most this many modules")->capture_default_str();
    return cmd;
}

int run_modules_command(const ModulesOptions& options) {
    const pv::ModuleLibrary& library = pv::ModuleLibrary::shipped();
    std::string search;
    for (const std::string& w : options.words) search += (search.empty() ? "" : " ") + w;
    const std::vector<const pv::LibraryModule*> found = library.search(search);
    if (found.empty()) {
        fmt::print("no module of the library ({} modules) has '{}' in its name\n", library.modules().size(), search);
        const std::vector<std::string> near = library.suggestions(search, 5);
        for (const std::string& n : near) fmt::print("  did you mean: {}\n", n);
        return code(ExitStatus::nothing_found);
    }
    fmt::print("{:<52} {:>7} {:>6} {:>7} {:>6} {:>7} {:>5} {:>7}  {}\n", "name", "Voc V", "Isc A", "Vmp V", "Imp A",
               "Pmp W", "cells", "gamma", "technology");
    std::size_t shown = 0;
    for (const pv::LibraryModule* m : found) {
        if (shown++ == options.limit) break;
        const pv::Datasheet& d = m->datasheet;
        fmt::print("{:<52} {:>7.2f} {:>6.2f} {:>7.2f} {:>6.2f} {:>7.1f} {:>5} {:>6.3f}%  {}\n", m->name, d.voc_v,
                   d.isc_a, d.vmp_v, d.imp_a, d.vmp_v * d.imp_a, d.cells_in_series, d.gamma_pmp_percent_per_k,
                   m->technology);
    }
    if (found.size() > options.limit) {
        fmt::print("... and {} more; add words to narrow the search or raise --limit\n", found.size() - options.limit);
    }
    fmt::print("gamma: temperature coefficient of Pmp [%/K]. Run one with --module-name \"NAME\".\n");
    return code(ExitStatus::done);
}

}  // namespace mppt::cli
