/*
 * Adds, checks and runs the `tune` subcommand, which searches bounded keys for the settings that
 * maximise one figure. The --bounds texts are parsed into bounds, and settings no run could use
 * are refused before any run starts. The plan is printed, and then either a dry run lists the
 * starting points or the results file is opened (or resumed). tune::search then gets a batch
 * evaluator backed by TuneRuns, and an EvaluationLog prints each evaluation as it arrives. After
 * the search, the results file is closed and the best point, its neighbours' figures and an exit
 * status are reported; an interrupt closes the file and returns early.
 */
#include "cli/tune_command.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "checks/valid_range.hpp"
#include "cli/dry_run.hpp"
#include "cli/exit_status.hpp"
#include "cli/sweep_command.hpp"
#include "loop/plausibility.hpp"
#include "paths/path_text.hpp"
#include "report/array_lines.hpp"
#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"
#include "report/run_identity.hpp"
#include "report/table_cells.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/plugin_probe.hpp"
#include "sweep/results_file.hpp"
#include "sweep/run_list.hpp"
#include "tune/tune_runs.hpp"
#include "tune/tune_search.hpp"
#include "tune/tune_space.hpp"

namespace mppt::cli {

namespace {

// The neighbours' distance must be above zero; 0.5, half of each key's range, is the top of the
// range.
constexpr checks::ValidRange kNeighbourRange{
    .quantity = "neighbours' distance (share of each range)", .lowest = 0.0, .highest = 0.5, .lowest_included = false};

// Parses every --bounds text in the order given and then checks the list together with
// check_distinct. This is called by tune_host_steps, check_tune_command_line and run_tune_command,
// so the texts are parsed again each time.
std::vector<tune::Bound> bounds_of(const TuneOptions& o) {
    std::vector<tune::Bound> bounds;
    for (const std::string& text : o.bounds) bounds.push_back(tune::parse_bound(text));
    tune::check_distinct(bounds);
    return bounds;
}

// The keys' values at a point: "step=0.3 V, period=20 ticks".
std::string settings_text(const sweep::SweepPoint& p, const std::vector<tune::Bound>& bounds) {
    // One "value unit" piece per bound, in --bounds order, joined by ", ".
    std::string text;
    for (const tune::Bound& b : bounds) {
        text +=
            fmt::format("{}{}", text.empty() ? "" : ", ", sweep::describe_value(*b.key, sweep::value_of(p, *b.key)));
    }
    return text;
}

// The box a tune searches, as a results file records a sweep's grid: each
// bounded key's two bounds, the grid's unbounded own at their one value.
sweep::SweepAxes box_of(const bench::RunSettings& base, const std::vector<tune::Bound>& bounds) {
    // Each of the grid's own three starts at the base setting's single value, so an unbounded one
    // stays a one-value list. A bounded one is replaced by {low, high}: for example, --bounds
    // step=0.05,0.5 gives steps_v {0.05, 0.5}. Any other key becomes an extra axis.
    sweep::SweepAxes axes{{base.host_step_s}, {base.step_v}, {base.period_ticks}, {}};
    for (const tune::Bound& b : bounds) {
        const std::vector<double> ends{b.low, b.high};
        if (b.key == &sweep::host_step_key()) {
            axes.host_steps_s = ends;
        } else if (b.key == &sweep::step_key()) {
            axes.steps_v = ends;
        } else if (b.key == &sweep::period_key()) {
            axes.periods_ticks = ends;
        } else {
            axes.others.push_back({b.key, ends});
        }
    }
    return axes;
}

const char* phase_words(tune::Phase phase) {
    switch (phase) {
        case tune::Phase::starts:
            return "starting points (Latin hypercube), run together";
        case tune::Phase::local:
            return "local search (BOBYQA) from the best of them, one run at a time";
        case tune::Phase::neighbours:
            return "the neighbours of the best point, run together";
    }
    // Reached only for a Phase value outside the three cases, which then prints an empty heading.
    return "";
}

}  // namespace

CLI::App* add_tune_command(CLI::App& app, TuneOptions& o) {
    CLI::App* tune = app.add_subcommand(
        "tune", "search the settings that maximise a figure, over bounded keys, by BOBYQA (tune --help)");
    // Options tune does not define, such as the scenario and plant, are passed on to the main
    // command.
    tune->fallthrough();
    tune->footer(
        "The scenario and plant are the main command's options, given before or after 'tune'. The keys are those\n"
        "of 'sweep --vary'. A seeded Latin hypercube of --starts points runs first, --jobs at once; BOBYQA (NLopt)\n"
        "then refines the best of them for at most --local-runs runs (the 2n+1 points its first model needs run\n"
        "together, the rest one at a time); the neighbours of the best point (--neighbour of each range below and\n"
        "above) run last, together, to show how sharp it is. Runs that do not reach 99 % of P_mpp in every window\n"
        "never win (unless --accept-no-mpp). Every run's row goes to --results as it finishes; --resume with the\n"
        "same command reruns nothing already there.");
    tune->add_option("--bounds", o.bounds,
                     "a key and its range, KEY=LOW,HIGH or KEY=LOW,HIGH,log (searched on a log scale); "
                     "repeatable, once per key, e.g. step=0.05,0.5 v-sensor.cutoff=200,5000,log")
        ->type_name("KEY=LOW,HIGH[,log]")
        ->allow_extra_args(false)
        ->required();
    tune->add_option("--objective", o.objective,
                     "the figure maximised: eta (over the measured windows), eta-ss (after --settle), worst-window "
                     "(the lowest eta of one window) or ramp (the ramp test's overall eta)")
        ->capture_default_str()
        ->check(CLI::IsMember({"eta", "eta-ss", "worst-window", "ramp"}));
    tune->add_flag("--accept-no-mpp", o.accept_no_mpp,
                  "let a run that never reached 99 % of P_mpp in some window, or did not stay there, win");
    tune->add_option("--starts", o.starts, "starting points, run together")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}));
    tune->add_option("--local-runs", o.local_runs, "most runs of the local search (0: none)")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{0}, std::size_t{100000}));
    tune->add_option("--neighbour", o.neighbour,
                     "distance of the neighbours from the best point, as a share of each key's range")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& text) {
                double x = 0.0;
                return kNeighbourRange.problem_of_text(text, x);
            },
            "SHARE"));
    tune->add_option("--seed", o.seed, "seed of the starting points (the same seed, the same search)")
        ->capture_default_str();
    tune->add_option("--jobs", o.jobs, "runs at once (default: one per hardware thread)")->check(CLI::Range(1u, 4096u));
    tune->add_option("--results", o.results, "write one row per run to this CSV file, as the runs finish")
        ->capture_default_str();
    tune->add_flag("--resume", o.resume,
                   "continue the --results file of an earlier tune with the same settings and bounds: its runs "
                   "are not run again");
    return tune;
}

// Returns the host steps a tune can reach: the host-step bound's two ends when that key is
// searched, otherwise the base setting's one value.
std::vector<double> tune_host_steps(const bench::RunSettings& base, const TuneOptions& o) {
    for (const tune::Bound& b : bounds_of(o)) {
        if (b.key == &sweep::host_step_key()) return {b.low, b.high};
    }
    return {base.host_step_s};
}

// Each check throws std::invalid_argument. The first refuses a key given both by --bounds and by
// its own option, which applies only to keys where is_option() is true.
void check_tune_command_line(const CLI::App& app, const TuneOptions& o) {
    // A setting searched is not also given as an option.
    for (const tune::Bound& b : bounds_of(o)) {
        if (b.key->is_option() && app.count(b.key->option()) > 0) {
            throw std::invalid_argument(fmt::format("tune: {} is searched (--bounds {}=...); give it one way, not both",
                                                    b.key->option(), b.key->name));
        }
    }
    // These options are refused whenever they were given, since a tune has no single run to trace.
    if (app.count("--csv") > 0 || app.count("--plot") > 0 || app.count("--json") > 0) {
        throw std::invalid_argument(
            "tune: --csv, --plot and --json describe a single run; a tune writes --results (CSV); run the best "
            "settings alone for a trace");
    }
    if (o.results.empty() || o.results == "-") {
        throw std::invalid_argument(
            "tune: --results needs a file name (standard output carries the tune's report, and --resume reads the "
            "file back)");
    }
}

namespace {

// What the search runs must be able to run, refused now rather than found
// in a run hours later: the objective against the scenario, the bounded keys
// against the stage, and the corners of the box (a host step too long for the
// scenario or a conditions interval, bits without a full scale).
void check_search(const PreparedRun& prepared, const std::vector<tune::Bound>& bounds, tune::Objective objective) {
    const bench::RunSettings& base = prepared.settings;
    // prepared.named may be null; the ramp objective needs a named scenario that is a ramp test.
    if (objective == tune::Objective::ramp && !(prepared.named && prepared.named->ramp_test)) {
        throw std::invalid_argument(
            "tune: --objective ramp is the ramp test's figure; give --profile ramps or ramps-quick, or another "
            "--objective");
    }
    for (const tune::Bound& b : bounds) {
        const std::string where = "--bounds " + std::string(b.key->name);
        // stage_problem returns an empty text when the key fits the stage model; any other text
        // becomes the error.
        if (std::string why = bench::stage_problem(*b.key, base.stage_model, where); !why.empty()) {
            throw std::invalid_argument("tune: " + why);
        }
    }
    bench::HostStepAdvice advice;
    advice.host_step_option = "--bounds host-step";
    // Checks the two opposite corners of the box: every key at 0.0 (its low bound) and every key
    // at 1.0 (its high bound). point_at maps these unit coordinates onto the bounds.
    for (double corner : {0.0, 1.0}) {
        const sweep::SweepPoint p = tune::point_at(base, bounds, std::vector<double>(bounds.size(), corner));
        const bench::RunSettings settings = sweep::settings_at(base, p);
        std::string why = bench::host_step_refusal(settings, advice);
        // The general check runs only if the host step passed, so one reason is reported per
        // corner.
        if (why.empty()) why = bench::check(settings);
        if (!why.empty()) {
            throw std::invalid_argument(fmt::format("tune: the settings at the {} bounds ({}) cannot run: {}",
                                                    corner == 0.0 ? "low" : "high", settings_text(p, bounds), why));
        }
    }
}

void print_plan(const PreparedRun& prepared, const TuneOptions& o, const std::vector<tune::Bound>& bounds,
                tune::Objective objective, unsigned jobs) {
    fmt::print("tune       {} of {}, searched over {} keys\n", tune::objective_name(objective), prepared.description,
               bounds.size());
    for (const tune::Bound& b : bounds) fmt::print("           {}\n", tune::describe_bound(b));
    // At most starts points run at once, however many jobs there are; with n bounds there are up
    // to 2n neighbours, one below and one above the best on each key.
    fmt::print(
        "plan       {} starting points (seed {}) {} at once, then at most {} runs of BOBYQA, then up to {} "
        "neighbours\n",
        o.starts, o.seed, std::min<std::size_t>(jobs, o.starts), o.local_runs, 2 * bounds.size());
}

void print_dry_run(const bench::RunSettings& base, const TuneOptions& o, const std::vector<tune::Bound>& bounds) {
    report::print_array_lines(stdout, base);
    fmt::print("\nstarting points:\n");
    std::size_t k = 0;
    // The starting points are drawn with o.seed, the seed named in the plan, and numbered from 1.
    for (const std::vector<double>& u : tune::latin_hypercube(o.starts, bounds.size(), o.seed)) {
        fmt::print("  {:>4}  {}\n", ++k, settings_text(tune::point_at(base, bounds, u), bounds));
    }
    fmt::print("outputs    --results {}\n", o.results);
    print_nothing_done();
}

// A line per evaluation as it is known, and the runs that failed.
class EvaluationLog {
public:
    EvaluationLog(const std::vector<tune::Bound>& bounds, tune::Objective objective, bool accept_no_mpp)
        : bounds_(bounds), objective_(objective), accept_no_mpp_(accept_no_mpp) {}

    // Called once per evaluation through runs.on_evaluation. evaluated_ and failed_ are keyed by
    // point_key, so a point seen twice is counted once, and its failure text is the last one seen.
    // best_so_far_ starts at -INFINITY, so the first evaluation with a finite score is marked
    // "best so far"; after that, only a strictly higher score is.
    void operator()(const tune::Evaluation& e) {
        const std::string key = sweep::point_key(e.outcome.point);
        evaluated_[key] = true;
        if (e.outcome.status == sweep::RunStatus::failed) {
            failed_[key] = settings_text(e.outcome.point, bounds_) + ": " + e.outcome.note;
        }
        const double figure = tune::figure_of(e.outcome, objective_);
        const double score = tune::score(e.outcome, objective_, accept_no_mpp_);
        const bool better = score > best_so_far_;
        if (better) best_so_far_ = score;
        fmt::print("{:>5}  {}  {} {} %  {}{}{}\n", ++count_, settings_text(e.outcome.point, bounds_),
                   tune::objective_name(objective_), report::number_cell(figure, 3),
                   sweep::status_name(e.outcome.status), e.from_earlier ? " (run before)" : "",
                   better ? "  best so far" : "");
        std::fflush(stdout);
    }

    // The exit status: every failed run named once, out of the runs the search scored.
    int status() const {
        // failed_ is a map, so the failures come out sorted by point key, each point named once.
        std::vector<std::string> failures;
        for (const auto& [key, text] : failed_) failures.push_back(text);
        return batch_status(failures, evaluated_.size());
    }

private:
    // Held by reference: the bounds must outlive the log, which run_tune_command's local vector
    // does.
    const std::vector<tune::Bound>& bounds_;
    tune::Objective objective_;
    bool accept_no_mpp_;
    std::size_t count_ = 0;
    double best_so_far_ = -INFINITY;
    std::map<std::string, std::string> failed_;  // point key -> the failed run and its reason
    std::map<std::string, bool> evaluated_;      // point key of every run the search scored
};

void print_best(const tune::TuneRuns& runs, const tune::SearchResult& found, const TuneOptions& o,
                const std::vector<tune::Bound>& bounds, tune::Objective objective, std::size_t earlier) {
    const sweep::SweepOutcome& best = runs.outcome_at(found.best);
    // A failed best is never acceptable; no_mpp and lost_mpp count only with --accept-no-mpp.
    const bool acceptable =
        best.status == sweep::RunStatus::ok ||
        (o.accept_no_mpp && (best.status == sweep::RunStatus::no_mpp || best.status == sweep::RunStatus::lost_mpp));
    if (best.status == sweep::RunStatus::failed) {
        // Not a best of anything: every run the search made failed.
        fmt::print("\nno best settings: every run failed (the reasons are below and in {})\n", o.results);
    } else {
        fmt::print("\nbest settings: {}\n", settings_text(best.point, bounds));
    }
    fmt::print("  {} {} % ({}); eta {} %, eta_ss {} %, worst window {} %\n", tune::objective_name(objective),
               report::number_cell(tune::figure_of(best, objective), 3), sweep::status_name(best.status),
               report::percent_cell(best.result.total.efficiency()),
               report::percent_cell(best.result.total.steady_efficiency()),
               report::percent_cell(best.worst_window_efficiency));
    // Printed only for a best that ran but missed the MPP conditions without --accept-no-mpp; a
    // failed best already got its own line.
    if (!acceptable && best.status != sweep::RunStatus::failed) {
        fmt::print("  no run reached 99 % of P_mpp in every window: widen the bounds or change the scenario\n");
    }
    // The count of rows found in the results file is added only when there were any, that is,
    // after a resume that found rows.
    fmt::print("  {} evaluations, {} runs made here{}\n", found.evaluations, runs.runs_made(),
               earlier == 0 ? "" : fmt::format(", {} found in {}", earlier, o.results));
    if (found.moves > 0) {
        fmt::print("  (a neighbour of the local search's best scored higher {} time(s); the best moved there)\n",
                   found.moves);
    }
}

// How sharp the best is: its neighbours' figures, one key moved at a time.
void print_robustness(const tune::TuneRuns& runs, const tune::SearchResult& found, const TuneOptions& o,
                      const std::vector<tune::Bound>& bounds, tune::Objective objective) {
    // Without neighbours (for example, a search that stopped before that phase), nothing is
    // printed.
    if (found.neighbours.empty()) return;
    const double best_figure = tune::figure_of(runs.outcome_at(found.best), objective);
    double lowest = INFINITY;
    fmt::print("\nrobustness: the figure {} of each range away from the best, one key at a time\n",
               report::number_cell(100.0 * o.neighbour, 1) + " %");
    for (const std::vector<double>& u : found.neighbours) {
        const sweep::SweepOutcome& n = runs.outcome_at(u);
        const double figure = tune::figure_of(n, objective);
        // The negated comparison also takes a NaN figure, so lowest is never left at INFINITY by a
        // NaN.
        if (!(figure >= lowest)) lowest = figure;
        std::string moved;
        // A neighbour differs from the best in one coordinate, which is found by exact comparison,
        // and that key's value becomes the label. If no coordinate differs, the label stays empty.
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            if (u[k] != found.best[k]) {
                moved = sweep::describe_value(*bounds[k].key, sweep::value_of(n.point, *bounds[k].key));
            }
        }
        // The signed difference from the best is printed with three decimals, so a neighbour that
        // scored higher shows a plus sign.
        fmt::print("  {:<36} {} % ({:+.3f}), {}\n", moved, report::number_cell(figure, 3), figure - best_figure,
                   sweep::status_name(n.status));
    }
    fmt::print("  lowest neighbour {} %, {} below the best\n", report::number_cell(lowest, 3),
               report::number_cell(best_figure - lowest, 3));
}

}  // namespace

// Check, plan, (a dry run stops here), run, report.
int run_tune_command(const PreparedRun& prepared, const TuneOptions& o, double timeout_s, bool dry_run) {
    const bench::RunSettings& base = prepared.settings;
    const std::vector<tune::Bound> bounds = bounds_of(o);
    const tune::Objective objective = tune::objective_named(o.objective);
    // All refusals of check_search come before anything is printed or any file is touched.
    check_search(prepared, bounds, objective);
    // A jobs value of 0 (no --jobs) becomes one job per hardware thread.
    const unsigned jobs = runner::jobs_or_default(o.jobs);
    print_plan(prepared, o, bounds, objective, jobs);
    const std::filesystem::path results_path = paths::path_of_text(o.results);
    std::vector<report::NamedPath> inputs{{"the plug-in (--plugin)", base.plugin}};
    for (report::NamedPath& netlist_file : report::netlist_inputs(base)) inputs.push_back(std::move(netlist_file));
    // The results file may not be the plug-in or a netlist input.
    report::check_distinct_outputs(inputs, {{"--results", results_path}});
    report::claim_output(results_path, "--results");
    // This is checked before the plug-in is probed, so a mistyped file name fails at once.
    if (o.resume && !std::filesystem::exists(results_path)) {
        throw std::invalid_argument("tune: --resume: '" + o.results +
                                    "' does not exist; leave out --resume to start a new results file");
    }
    // Probes the plug-in once, within timeout_s, before any search run.
    runner::probe_plugin(base.plugin, timeout_s);
    const report::RunIdentity identity = report::identify_run(base, prepared.description);
    const sweep::SweepAxes box = box_of(base, bounds);
    if (dry_run) {
        // Every check of the real tune is made; what --resume would continue is read, not changed.
        if (o.resume) sweep::resumable_runs(results_path, identity, box);
        print_dry_run(base, o, bounds);
        return code(ExitStatus::done);
    }

    std::vector<sweep::SweepOutcome> earlier;
    // With --resume, the constructor fills earlier with the outcomes already in the file; these
    // are the runs TuneRuns does not rerun.
    const auto results = o.resume ? std::make_unique<sweep::ResultsFile>(results_path, identity, box, earlier)
                                  : std::make_unique<sweep::ResultsFile>(results_path, identity, box);
    if (o.resume) fmt::print("resumed    {} runs already in {}\n", earlier.size(), o.results);
    fmt::print("\n");
    std::fflush(stdout);

    // TuneRuns gets the raw pointer of results, so the unique_ptr has to stay alive for as long as
    // runs is used.
    tune::TuneRuns runs(base, bounds, objective, o.accept_no_mpp, {jobs, timeout_s}, results.get(), earlier);
    EvaluationLog log(bounds, objective, o.accept_no_mpp);
    runs.on_evaluation = [&log](const tune::Evaluation& e) { log(e); };
    // The neighbour share comes from --neighbour; the two numbers between the seed and it are
    // passed as they stand.
    const tune::SearchSettings search{o.starts, o.local_runs, o.seed, 0.1, 1e-3, o.neighbour};
    tune::SearchResult found;
    try {
        // search gets the number of keys, the settings, a batch evaluator that returns the figures
        // for a set of unit points, and a callback that prints each phase as a "-- " heading.
        found = tune::search(
            bounds.size(), search, [&runs](const auto& points) { return runs.evaluate(points); },
            [](tune::Phase phase) {
                fmt::print("-- {}\n", phase_words(phase));
                std::fflush(stdout);
            });
    } catch (const tune::Interrupted& stop) {
        // Closes the file so the rows of the finished runs stay there for a later --resume. The
        // count shown adds the runs made here to those read back from the file.
        results->close();
        fmt::print(stderr,
                   "mppt_bench: interrupted: {} runs are done and in {}; the same command with --resume runs only "
                   "what is missing\n",
                   runs.runs_made() + earlier.size(), o.results);
        return stopped_status(stop.signal);
    }
    // The results file is complete before the report is printed.
    results->close();
    print_best(runs, found, o, bounds, objective, earlier.size());
    print_robustness(runs, found, o, bounds, objective);
    fmt::print("\nresults written to {}\n", o.results);
    // The status counts each failed point once, out of the distinct points the search scored.
    return log.status();
}

}  // namespace mppt::cli
