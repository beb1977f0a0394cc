/*
 * Runs the curve subcommand. add_curve_command declares its options, and run_curve checks the
 * command line, then builds one set of conditions and the array from the main command's options.
 * From there it hands off either to the dry run or to run_curve_command. run_curve_command samples
 * the P-V curve, prints the array, the conditions and the maxima, and then writes the CSV and the
 * plot when they were asked for. All the output checks come before any sampling, so a bad output
 * name fails first.
 */
#include "cli/curve_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/dry_run.hpp"
#include "cli/run_setup.hpp"
#include "paths/path_text.hpp"
#include "pv/conditions.hpp"
#include "pv/curve_samples.hpp"
#include "pv/pv_array.hpp"
#include "report/array_lines.hpp"
#include "report/curve_csv.hpp"
#include "report/curve_plot.hpp"
#include "report/curve_table.hpp"
#include "report/distinct_outputs.hpp"
#include "report/gnuplot_run.hpp"
#include "report/output_file.hpp"

namespace mppt::cli {

namespace {

// Uses the module's name when it has one, and otherwise a summary of its datasheet such as
// "60-cell module (Voc 38 V, Isc 9 A, Vmp 31 V, Imp 8.5 A)".
std::string module_text(const pv::Module& m) {
    if (!m.name.empty()) return m.name;
    const pv::Datasheet& d = m.datasheet;
    return fmt::format("{}-cell module (Voc {} V, Isc {} A, Vmp {} V, Imp {} A)", d.cells_in_series, d.voc_v, d.isc_a,
                       d.vmp_v, d.imp_a);
}

}  // namespace

CLI::App* add_curve_command(CLI::App& app, CurveOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "curve",
        "the array's P-V curve at one irradiance and temperature: its maxima, the curve as CSV, a plot "
        "(curve --help)");
    // fallthrough lets the array's options be given after 'curve' and still reach the main
    // command.
    cmd->fallthrough();
    cmd->footer(
        "The array is the main command's: --module or --module-name, --series, --parallel, --substrings,\n"
        "--bypass-diode, --shading, at one --irradiance (default 1000 W/m2) and one --temperature, given before\n"
        "or after 'curve'. Prints each maximum of P(V) (V, I, P) and which one is the global maximum.");
    cmd->add_option("--csv", o.csv,
                    "write the curve to this CSV file (- for standard output): v_v, i_a, p_w, peak (0 no, 1 a local "
                    "maximum, 2 the global maximum), from 0 V to open circuit with the maxima among the samples");
    cmd->add_option("--plot", o.plot,
                    "draw P(V) and I(V) with the maxima marked to this .png or .svg file (needs gnuplot)");
    // The range starts at pv::kMinCurveSamples and caps at ten million samples.
    cmd->add_option("--samples", o.samples, "evenly spaced voltages from 0 V to open circuit for --csv and --plot")
        ->capture_default_str()
        ->check(CLI::Range(pv::kMinCurveSamples, std::size_t{10'000'000}));
    return cmd;
}

void check_curve_command_line(const CLI::App& app, const CurveOptions& o) {
    // These options describe a run over time, so they are refused instead of being ignored
    // quietly.
    for (const char* option : {"--profile", "--duration"}) {
        if (app.count(option) > 0) {
            throw std::invalid_argument(fmt::format(
                "curve: {} belongs to a run over time; the curve is at one instant: give one --irradiance and one "
                "--temperature",
                option));
        }
    }
    // These are the main command's own options; the curve's --csv and --plot live on the
    // subcommand and are counted on cmd.
    for (const char* option : {"--csv", "--plot", "--json"}) {
        if (app.count(option) > 0) {
            throw std::invalid_argument(fmt::format(
                "curve: the main {} traces a run; give 'curve --csv FILE' or 'curve --plot FILE' after 'curve'",
                option));
        }
    }
    const CLI::App* cmd = app.get_subcommand("curve");
    // An option written with an empty value is refused here; an option not written at all simply
    // stays empty and is skipped.
    if ((cmd->count("--csv") > 0 && o.csv.empty()) || (cmd->count("--plot") > 0 && o.plot.empty())) {
        throw std::invalid_argument("curve: --csv and --plot need a file name (- for standard output with --csv)");
    }
    if (!o.plot.empty() && !report::plot_format_known(paths::path_of_text(o.plot))) {
        throw std::invalid_argument("curve: --plot: '" + o.plot + "' must end in .png or .svg");
    }
    std::vector<report::NamedPath> outputs;
    if (!o.csv.empty()) outputs.push_back({"--csv", paths::path_of_text(o.csv)});
    if (!o.plot.empty()) outputs.push_back({"--plot", paths::path_of_text(o.plot)});
    // The outputs must differ from each other, and each is claimed before any sampling. With "-",
    // standard output is reserved for the CSV data.
    report::check_distinct_outputs({}, outputs);
    for (const report::NamedPath& out : outputs) report::claim_output(out.path, out.what);
    if (o.csv == "-") report::reserve_standard_output_for_data();
}

int run_curve_command(const pv::PvArray& array, const pv::Conditions& c, const CurveOptions& o) {
    const pv::CurveSamples curve = pv::sample_curve(array, c, o.samples);
    const pv::Module& m = array.module();
    const std::string conditions =
        fmt::format("{:g} W/m2, {:g} degC, shading {}", c.irradiance_w_m2, c.cell_temperature_c,
                    report::shading_text(c, array.substrings_per_string()));
    fmt::print(
        "array      {} in series x {} in parallel of {}; {} substrings per module, bypass diode is={:g} A, "
        "n={:g}\n",
        array.layout().modules_in_series, array.layout().strings_in_parallel, module_text(m), m.substrings,
        m.bypass.saturation_current_a, m.bypass.ideality);
    fmt::print("conditions {}\n\n", conditions);
    report::print_curve_peaks(stdout, curve);
    std::fflush(stdout);
    if (!o.csv.empty()) {
        report::write_curve_csv(paths::path_of_text(o.csv), curve);
        // A CSV sent to standard output gets no "written to" line, so that line does not mix into
        // the data.
        if (o.csv != "-") fmt::print("curve written to {} ({} rows)\n", o.csv, curve.points.size());
    }
    if (!o.plot.empty()) {
        report::plot_curve(paths::path_of_text(o.plot), curve, fmt::format("P-V curve: {}", conditions));
        fmt::print("plot written to {}\n", o.plot);
    }
    return 0;
}

// `curve`: the array at one irradiance (default 1000 W/m2) and temperature.
int run_curve(const CLI::App& app, const RunOptions& o, const mppt::cli::CurveOptions& curve_options, bool dry_run) {
    mppt::cli::check_curve_command_line(app, curve_options);
    for (const auto& [option, values] :
         {std::pair<const char*, const std::vector<double>*>{"--irradiance", &o.irradiance},
          {"--temperature", &o.temperature}}) {
        // One value is required only when the option was given. Without --irradiance, 1000 W/m2 is
        // used below.
        if (app.count(option) > 0 && values->size() != 1) {
            throw std::invalid_argument(fmt::format(
                "curve: {}: give one value, the curve is at one instant ({} given); run 'curve' once per level", option,
                values->size()));
        }
    }
    pv::Conditions conditions;
    conditions.irradiance_w_m2 = app.count("--irradiance") > 0 ? o.irradiance.front() : 1000.0;
    conditions.cell_temperature_c = o.temperature.front();
    // std::copy writes into the existing conditions.shading without growing it, so the count must
    // be checked first.
    check_shading_count(o);
    std::copy(o.shading.begin(), o.shading.end(), conditions.shading.begin());
    const pv::PvArray array(module_of(o), {o.series, o.parallel});
    // A dry run still performs every check and builds the array before it stops.
    if (dry_run) return dry_run_curve(array, conditions, curve_options);
    return mppt::cli::run_curve_command(array, conditions, curve_options);
}

}  // namespace mppt::cli
