#include "compare/compare_plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "compare/compare_figures.hpp"
#include "paths/path_text.hpp"
#include "report/gnuplot_run.hpp"
#include "report/time_axis.hpp"

namespace mppt::compare {

namespace {

constexpr std::array<const char*, 8> kColours{"#d62728", "#1f77b4", "#2ca02c", "#9467bd",
                                              "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
// The shortfall axis ends here: a bucket tracked to better than this shows at the bottom.
constexpr double kShortfallFloor_percent = 1e-4;

void write_script(std::FILE* f, const std::vector<const CompareRun*>& runs, const std::string& title, bool svg) {
    double last_s = 0.0;
    for (const CompareRun* r : runs) last_s = std::max(last_s, r->power.back().t_s);
    const report::TimeAxis axis = report::time_axis_for(last_s);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        fmt::print(f, "$run{} << EOD\n", k);
        for (const PowerBucket& b : runs[k]->power) {
            const double shortfall =
                b.mpp_energy_j > 0.0 ? 100.0 * (1.0 - b.energy_j / b.mpp_energy_j) : kShortfallFloor_percent;
            fmt::print(f, "{:.9g} {:.7g} {:.7g} {:.7g} {:.7g}\n", b.t_s * axis.per_second, b.p_lo_w, b.p_hi_w,
                       b.p_mpp_hi_w, std::max(shortfall, kShortfallFloor_percent));
        }
        fmt::print(f, "EOD\n");
    }
    report::print_gnuplot_terminal(f, svg, 1000, 800);
    fmt::print(f,
               "set multiplot title {} noenhanced\n"
               "set grid\nset lmargin 11\nset rmargin 3\nset autoscale xfix\n"
               "set key outside top right horizontal samplen 2 font ',9' noenhanced\n"
               "set format x ''\nunset xlabel\n"
               "set origin 0,0.45\nset size 1,0.5\n"
               "set ylabel 'power [W]'\nset yrange [0:*]\n"
               "plot $run0 using 1:4 with lines lw 3 lc rgb '#888888' title 'maximum power P_mpp'",
               report::gnuplot_quoted(title));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const char* colour = kColours[k % kColours.size()];
        fmt::print(f,
                   ", $run{k} using 1:2:3 with filledcurves fc rgb '{c}' fs transparent solid 0.3 noborder notitle"
                   ", $run{k} using 1:3 with lines lc rgb '{c}' title {name}"
                   ", $run{k} using 1:2 with lines lc rgb '{c}' notitle",
                   fmt::arg("k", k), fmt::arg("c", colour), fmt::arg("name", report::gnuplot_quoted(runs[k]->name)));
    }
    fmt::print(f,
               "\nset origin 0,0\nset size 1,0.47\n"
               "set ylabel 'shortfall 100 % - eta [%]'\nset logscale y\nset yrange [{:g}:*]\n"
               "set format y '10^{{%L}}'\nset xlabel 'time [{}]'\nset format x '%g'\nset key off\nplot ",
               kShortfallFloor_percent, axis.unit);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        fmt::print(f, "{}$run{} using 1:5 with steps lw 1.5 lc rgb '{}' notitle", k == 0 ? "" : ", ", k,
                   kColours[k % kColours.size()]);
    }
    fmt::print(f, "\nunset multiplot\n");
}

}  // namespace

void plot_compare(const std::filesystem::path& file, const std::vector<CompareRun>& runs, const std::string& title) {
    std::vector<const CompareRun*> drawn;
    for (const CompareRun& r : runs) {
        if (has_figures(r) && !r.power.empty()) drawn.push_back(&r);
    }
    if (drawn.empty()) {
        throw report::OutputError("cannot plot to '" + paths::text_of_path(file) + "': no plug-in ran to the end");
    }
    report::run_gnuplot(file, [&](std::FILE* f, bool svg) { write_script(f, drawn, title, svg); });
}

}  // namespace mppt::compare
