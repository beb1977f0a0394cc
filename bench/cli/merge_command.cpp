#include "cli/merge_command.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>

#include "cli/dry_run.hpp"
#include "cli/existing_file.hpp"
#include "cli/sweep_summary.hpp"
#include "paths/path_text.hpp"
#include "report/distinct_outputs.hpp"
#include "report/gnuplot_run.hpp"
#include "report/output_file.hpp"
#include "sweep/results_file.hpp"
#include "sweep/sweep_heatmap.hpp"
#include "sweep/sweep_merge.hpp"

namespace mppt::cli {

CLI::App* add_merge_command(CLI::App& app, MergeOptions& o) {
    CLI::App* merge = app.add_subcommand("merge", "put the results files of a sweep's shards together (merge --help)");
    merge->footer(
        "Checks that the files are of one sweep (the same plug-in build, scenario, settings and grid) and hold\n"
        "each of its runs once, then writes the results, prints the table and the best settings and draws the\n"
        "heatmap as the sweep run in one go would (the same rows, in run order; only wall_s differs).");
    merge->add_option("files", o.files, "the shards' --results files")->required()->check(existing_file());
    merge->add_option("--results", o.results, "write the merged rows to this CSV file")->capture_default_str();
    merge->add_option("--heatmap", o.heatmap, "draw eta over step x period to this .png or .svg file (gnuplot)")
        ->capture_default_str();
    merge->add_option("--heatmap-axes", o.heatmap_axes,
                      "the two keys the heatmap is drawn over, KEY1,KEY2 (as for sweep)");
    return merge;
}

int run_merge_command(const MergeOptions& o) {
    if (o.results.empty() || o.heatmap.empty()) {
        throw std::invalid_argument("merge: --results and --heatmap need a file name");
    }
    if (!report::plot_format_known(paths::path_of_text(o.heatmap))) {
        throw std::invalid_argument("merge: --heatmap: '" + o.heatmap + "' must end in .png or .svg");
    }
    std::vector<report::NamedPath> inputs;
    std::vector<std::filesystem::path> files;
    for (const std::string& f : o.files) {
        files.push_back(paths::path_of_text(f));
        inputs.push_back({"the shard file '" + f + "'", files.back()});
    }
    const std::vector<report::NamedPath> outputs{{"--results", paths::path_of_text(o.results)},
                                                 {"--heatmap", paths::path_of_text(o.heatmap)}};
    report::claim_outputs(inputs, outputs);

    const sweep::MergedSweep merged = sweep::merge_results(files);
    const sweep::HeatmapAxes heatmap_axes = sweep::heatmap_axes(o.heatmap_axes, merged.axes);
    if (o.dry_run) return dry_run_merge(merged, o);
    fmt::print("merge      {} runs of {} from {} files\n", merged.rows.size(), merged.scenario, files.size());
    fmt::print("grid       {}\n\n", grid_line(merged.axes));
    sweep::write_results_lines(paths::path_of_text(o.results), merged.rows, merged.axes.others);
    return report_sweep(merged.outcomes, merged.scenario, o.results, o.heatmap, o.heatmap_named, heatmap_axes);
}

}  // namespace mppt::cli
