#include "cli/run_checks.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "loop/plausibility.hpp"
#include "paths/path_text.hpp"
#include "report/csv_trace.hpp"
#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"

namespace mppt::cli {

namespace {

// A trace larger than this needs --yes: a run of hours wants a longer --sample.
constexpr double kTraceConfirm_bytes = 1e9;

}  // namespace

// Before anything runs: a host step that cannot resolve the scenario is
// refused; a trace over 1 GB needs --yes; a bus the stage cannot track under
// and a run of more than a few minutes are announced on stderr.
void check_set_up(const RunOptions& o, const mppt::bench::RunSettings& settings, const std::vector<double>& host_steps,
                  const std::string& host_step_option, bool each_run_checked, std::vector<std::string>* warnings) {
    const auto warn = [warnings](std::string text) {
        if (warnings != nullptr) {
            warnings->push_back(std::move(text));
        } else {
            fmt::print(stderr, "mppt_bench: warning: {}\n", text);
        }
    };
    mppt::bench::HostStepAdvice advice;
    advice.host_step_option = host_step_option;
    // A weather file or a named profile sets its own length; --duration is refused beside it.
    if (!o.profile.empty()) advice.longer_levels = "a weather file whose rows span more time";
    // A sweep or a search checks each run's own settings, the varied ones
    // with the others: the base alone may lack what --vary gives.
    for (double h : each_run_checked ? std::vector<double>{} : host_steps) {
        mppt::bench::RunSettings s = settings;
        s.host_step_s = h;
        if (std::string why = mppt::bench::host_step_refusal(s, advice); !why.empty()) throw std::invalid_argument(why);
        // Every refusal of the settings comes before any warning: a run that
        // will not start gets no estimate of how long it would take.
        if (std::string why = mppt::bench::check(s); !why.empty()) throw std::invalid_argument(why);
    }
    if (!o.csv.empty()) {
        const double duration_s = settings.profile.duration_s();
        const double bytes = mppt::report::estimated_csv_trace_bytes(duration_s, o.sample_s);
        if (bytes > kTraceConfirm_bytes && !o.yes) {
            const double sample_s = std::pow(10.0, std::ceil(std::log10(duration_s / 1e6)));
            throw std::invalid_argument(
                fmt::format("--csv: the trace of {:.3g} s at --sample {:g} s would take about {:.1f} GB; give a longer "
                            "--sample (e.g. --sample {:g}: about {:.0f} MB), or --yes to write it anyway",
                            duration_s, o.sample_s, 1e-9 * bytes, sample_s,
                            1e-6 * mppt::report::estimated_csv_trace_bytes(duration_s, sample_s)));
        }
    }
    if (std::string warning = mppt::bench::bus_voltage_warning(settings); !warning.empty()) warn(warning);
    if (std::string warning = mppt::bench::settle_warning(settings); !warning.empty()) warn(warning);
    if (host_steps.size() == 1) {
        if (std::string warning = mppt::bench::long_run_warning(settings); !warning.empty()) warn(warning);
        // A run stopped by its time limit is lost whole: say so before it starts.
        const double wall_s = mppt::bench::estimate_wall_time(settings).wall_s;
        if (o.timeout_s > 0.0 && wall_s > o.timeout_s) {
            warn(fmt::format("the run's estimated {} of wall time is longer than its time limit (--timeout {:g} s): "
                             "it would be stopped and reported failed; give a longer --timeout, or --timeout 0 for "
                             "none",
                             mppt::bench::wall_time_text(wall_s), o.timeout_s));
        }
    }
}

// Every output the command line names can be written and overwrites no input
// nor another output; "-" keeps standard output for its data. Checked before
// anything runs.
void check_outputs(const CLI::App& app, const RunOptions& o, const mppt::bench::RunSettings& settings,
                   const mppt::cli::SweepOptions& sweep, bool sweeping) {
    using mppt::paths::path_of_text;
    using mppt::report::NamedPath;
    for (const char* option : {"--csv", "--plot", "--json"}) {
        const std::string& path = option == std::string("--csv")    ? o.csv
                                  : option == std::string("--plot") ? o.plot
                                                                    : o.json;
        if (app.count(option) > 0 && path.empty()) {
            throw std::invalid_argument(std::string(option) +
                                        ": the file name is empty; give a file name, or - "
                                        "for standard output");
        }
    }
    std::vector<NamedPath> inputs{{"the plug-in (--plugin)", path_of_text(o.plugin)}};
    if (!o.profile.empty() && o.profile != "ramps" && o.profile != "ramps-quick") {
        inputs.push_back({"the weather file (--profile)", path_of_text(o.profile)});
    }
    for (NamedPath& netlist_file : mppt::report::netlist_inputs(settings)) inputs.push_back(std::move(netlist_file));
    std::vector<NamedPath> outputs;
    if (sweeping) {
        outputs = {{"--results", path_of_text(sweep.results)}};
        // A shard draws no heatmap: the shards of one sweep share its name.
        if (sweep.shard.empty()) outputs.push_back({"--heatmap", path_of_text(sweep.heatmap)});
        if (!o.json.empty()) outputs.push_back({"--json", path_of_text(o.json)});
    } else {
        if (!o.csv.empty()) outputs.push_back({"--csv", path_of_text(o.csv)});
        if (!o.plot.empty()) outputs.push_back({"--plot", path_of_text(o.plot)});
        if (!o.json.empty()) outputs.push_back({"--json", path_of_text(o.json)});
    }
    mppt::report::claim_outputs(inputs, outputs);
}

}  // namespace mppt::cli
