#include "report/gnuplot_plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "paths/path_text.hpp"
#include "report/time_axis.hpp"

namespace mppt::report {

namespace {

// The voltage panel spans the maximum power point's voltages and a quarter of
// them either side, or less where the run stayed closer: a start-up from 0 V
// or from open circuit runs off the panel rather than squeezing hours of
// tracking into a sliver.
struct VoltageRange {
    double lo, hi;
};
VoltageRange voltage_range(const std::vector<EnvelopeBucket>& envelope) {
    Band mpp, seen;
    for (const EnvelopeBucket& b : envelope) {
        mpp.add(b.v_mpp.lo);
        mpp.add(b.v_mpp.hi);
        for (double x : {b.v.lo, b.v.hi, b.v_ref.lo, b.v_ref.hi}) {
            if (std::isfinite(x)) seen.add(x);
        }
    }
    const double margin = 0.25 * std::max(mpp.hi, 1.0);
    VoltageRange r{std::max(mpp.lo - margin, seen.lo), std::min(mpp.hi + margin, seen.hi)};
    if (!(r.lo < r.hi)) r = {mpp.lo - 1.0, mpp.hi + 1.0};
    return r;
}

void write_script(std::FILE* f, const std::vector<EnvelopeBucket>& envelope, const std::string& title, bool svg) {
    const TimeAxis axis = time_axis_for(envelope.back().t_last_s);
    const VoltageRange volts = voltage_range(envelope);
    fmt::print(f, "$run << EOD\n");
    for (const EnvelopeBucket& b : envelope) {
        const double t = 0.5 * (b.t_first_s + b.t_last_s) * axis.per_second;
        fmt::print(f, "{:.9g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g} {:.7g}\n", t,
                   b.irradiance_w_m2.lo, b.irradiance_w_m2.hi, b.p.lo, b.p.hi, b.p_mpp.lo, b.p_mpp.hi, b.v.lo, b.v.hi,
                   b.v_ref.lo, b.v_ref.hi, b.v_mpp.lo, b.v_mpp.hi);
    }
    fmt::print(f, "EOD\n");
    print_gnuplot_terminal(f, svg, 1000, 900);
    // Each band is filled between its extremes and edged by them, so that a
    // band one sample wide still shows as a line.
    fmt::print(
        f,
        "set multiplot title {title} noenhanced\n"
        "set grid\nset lmargin 11\nset rmargin 3\nset autoscale xfix\n"
        "set key outside top right horizontal samplen 2 font ',9'\n"
        "set format x ''\nunset xlabel\n"
        "set origin 0,0.66\nset size 1,0.28\n"
        "set ylabel 'irradiance [W/m^2]'\nset yrange [0:*]\n"
        "plot $run using 1:2:3 with filledcurves fc rgb '#f2b134' fs solid 0.5 noborder notitle, "
        "$run using 1:3 with lines lc rgb '#c98a00' title 'irradiance G', "
        "$run using 1:2 with lines lc rgb '#c98a00' notitle\n"
        "set origin 0,0.35\nset size 1,0.33\n"
        "set ylabel 'power [W]'\nset yrange [0:*]\n"
        "plot $run using 1:6:7 with filledcurves fc rgb '#aaaaaa' fs solid 0.6 noborder notitle, "
        "$run using 1:7 with lines lw 2 lc rgb '#888888' title 'maximum power P_{{mpp}}', "
        "$run using 1:6 with lines lw 2 lc rgb '#888888' notitle, "
        "$run using 1:4:5 with filledcurves fc rgb '#d62728' fs transparent solid 0.35 noborder notitle, "
        "$run using 1:5 with lines lc rgb '#d62728' title 'array power P (min-max)', "
        "$run using 1:4 with lines lc rgb '#d62728' notitle\n"
        "set origin 0,0\nset size 1,0.37\n"
        "set ylabel 'voltage [V]'\nset yrange [{vlo:.6g}:{vhi:.6g}]\nset xlabel 'time [{unit}]'\nset format x '%g'\n"
        "plot $run using 1:12:13 with filledcurves fc rgb '#aaaaaa' fs solid 0.6 noborder notitle, "
        "$run using 1:13 with lines lw 3 lc rgb '#888888' title 'V_{{mpp}}', "
        "$run using 1:12 with lines lw 3 lc rgb '#888888' notitle, "
        "$run using 1:8:9 with filledcurves fc rgb '#1f77b4' fs transparent solid 0.35 noborder notitle, "
        "$run using 1:9 with lines lc rgb '#1f77b4' title 'array voltage v (min-max)', "
        "$run using 1:8 with lines lc rgb '#1f77b4' notitle, "
        "$run using 1:11 with lines dt 2 lc rgb '#2ca02c' title 'reference v_{{ref}}', "
        "$run using 1:10 with lines dt 2 lc rgb '#2ca02c' notitle\n"
        "unset multiplot\n",
        fmt::arg("title", gnuplot_quoted(title)), fmt::arg("unit", axis.unit), fmt::arg("vlo", volts.lo),
        fmt::arg("vhi", volts.hi));
}

}  // namespace

void plot_run(const std::filesystem::path& file, const std::vector<EnvelopeBucket>& envelope,
              const std::string& title) {
    if (!plot_format_known(file)) {
        throw OutputError("cannot plot to '" + paths::text_of_path(file) + "': the file must end in .png or .svg");
    }
    if (envelope.empty())
        throw OutputError("cannot plot to '" + paths::text_of_path(file) + "': the run recorded no trace");
    run_gnuplot(file, [&](std::FILE* f, bool svg) { write_script(f, envelope, title, svg); });
}

void plot_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace,
                const std::string& title) {
    plot_run(file, envelope_of(trace), title);
}

}  // namespace mppt::report
