#pragma once

// `mppt_bench merge FILES...`: the results files of a sweep's shards put
// together, reported and written as the unsharded sweep would.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace mppt::cli {

struct MergeOptions {
    std::vector<std::string> files;  // the shards' results files
    std::string results = "sweep.csv";
    std::string heatmap = "sweep.png";
    bool heatmap_named = false;  // as SweepOptions'
    std::string heatmap_axes;
    bool dry_run = false;  // check the files and say what would be merged, write nothing
};

CLI::App* add_merge_command(CLI::App& app, MergeOptions& options);
int run_merge_command(const MergeOptions& options);

}  // namespace mppt::cli
