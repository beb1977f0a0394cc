#include "sweep/sweep_heatmap.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "report/gnuplot_run.hpp"

namespace mppt::sweep {

namespace {

// The distinct values of one coordinate, sorted, for a categorical axis.
template <class Get>
std::vector<double> distinct(const std::vector<SweepOutcome>& outcomes, Get get) {
    std::vector<double> v;
    for (const SweepOutcome& o : outcomes) v.push_back(get(o));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::size_t index_of(const std::vector<double>& values, double x) {
    return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), x) - values.begin());
}

std::string tics(const std::vector<double>& values) {
    std::string t = "(";
    for (std::size_t k = 0; k < values.size(); ++k) {
        t += fmt::format("{}\"{:g}\" {}", k ? ", " : "", values[k], k);
    }
    return t + ")";
}

void write_script(std::FILE* f, const std::vector<SweepOutcome>& outcomes, const std::string& title, bool svg) {
    const auto host_steps = distinct(outcomes, [](const SweepOutcome& o) { return o.point.host_step_s; });
    const auto steps = distinct(outcomes, [](const SweepOutcome& o) { return o.point.step_v; });
    const auto periods = distinct(outcomes, [](const SweepOutcome& o) { return o.point.period_ticks; });

    double lo = INFINITY, hi = -INFINITY;
    for (const SweepOutcome& o : outcomes) {
        const double eta = 100.0 * o.result.total.efficiency();
        if (o.status == RunStatus::ok && std::isfinite(eta)) {
            lo = std::min(lo, eta);
            hi = std::max(hi, eta);
        }
    }
    if (!(lo <= hi)) lo = 0.0, hi = 100.0;
    if (hi - lo < 1e-3) lo = hi - 1e-3;

    const std::size_t panels = host_steps.size();
    const std::size_t cols = std::min<std::size_t>(panels, 3);
    const std::size_t rows = (panels + cols - 1) / cols;
    const int width = static_cast<int>(std::max<std::size_t>(120 + 110 * steps.size(), 520) * cols);
    const int height = static_cast<int>(std::max<std::size_t>(140 + 60 * periods.size(), 380) * rows + 40);
    report::print_gnuplot_terminal(f, svg, width, height);

    fmt::print(f,
               "set palette defined (0 '#d73027', 0.5 '#fee08b', 1 '#1a9850')\n"
               "set cbrange [{:.9g}:{:.9g}]\nset cblabel 'eta [%]'\n"
               "set xrange [-0.5:{}]\nset yrange [-0.5:{}]\nset xtics {}\nset ytics {}\n"
               "set xlabel 'reference step [V]'\nset ylabel 'tracking period [ticks]'\n"
               "unset key\nset tics scale 0\nset border 3\n"
               "set multiplot layout {},{} title {} noenhanced\n",
               lo, hi, steps.size() - 0.5, periods.size() - 0.5, tics(steps), tics(periods), rows, cols,
               report::gnuplot_quoted(title));
    for (std::size_t h = 0; h < panels; ++h) {
        std::string good, bad;
        for (const SweepOutcome& o : outcomes) {
            if (o.point.host_step_s != host_steps[h]) continue;
            const std::size_t ix = index_of(steps, o.point.step_v), iy = index_of(periods, o.point.period_ticks);
            const double eta = 100.0 * o.result.total.efficiency();
            if (o.status == RunStatus::ok && std::isfinite(eta)) {
                good += fmt::format("{} {} {:.9g} \"{:.2f}\"\n", ix, iy, eta, eta);
            } else {
                bad += fmt::format("{} {} \"{}\"\n", ix, iy, status_name(o.status));
            }
        }
        fmt::print(f, "$good{} << EOD\n{}EOD\n$bad{} << EOD\n{}EOD\n", h, good, h, bad);
        fmt::print(f, "set title 'host step {:g} us'\n", 1e6 * host_steps[h]);
        std::string plot = "plot ";
        if (!good.empty()) {
            plot += fmt::format(
                "$good{0} using 1:2:(0.5):(0.5):3 with boxxyerror fs solid 1.0 border lc rgb 'white' "
                "lc palette, $good{0} using 1:2:4 with labels font ',9'",
                h);
        }
        if (!bad.empty()) {
            plot += fmt::format(
                "{1}$bad{0} using 1:2:(0.5):(0.5) with boxxyerror fs solid 1.0 lc rgb '#bbbbbb', "
                "$bad{0} using 1:2:3 with labels font ',9'",
                h, good.empty() ? "" : ", ");
        }
        fmt::print(f, "{}\n", plot);
    }
    fmt::print(f, "unset multiplot\n");
}

}  // namespace

void plot_sweep_heatmap(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes,
                        const std::string& title) {
    if (outcomes.empty()) throw report::OutputError("cannot plot to '" + file.string() + "': the sweep has no runs");
    report::run_gnuplot(file, [&](std::FILE* f, bool svg) { write_script(f, outcomes, title, svg); });
}

}  // namespace mppt::sweep
