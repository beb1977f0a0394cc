#include "sweep/sweep_heatmap.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <fmt/format.h>

#include "paths/path_text.hpp"
#include "report/gnuplot_run.hpp"
#include "report/table_cells.hpp"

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

// The axis title of a key: "v-sensor.cutoff [Hz]", with the grid's own in words.
std::string axis_title(const VaryKey& key) {
    if (&key == &step_key()) return "reference step [V]";
    if (&key == &period_key()) return "tracking period [ticks]";
    if (&key == &host_step_key()) return "host step [s]";
    return key.unit.empty() ? std::string(key.name) : fmt::format("{} [{}]", key.name, key.unit);
}

// The cell's label and colour, "ok" outcome of highest eta among those that
// fall into it, else the status of its first run.
struct Cell {
    std::size_t x = 0, y = 0;
    const SweepOutcome* best = nullptr;   // the ok run of highest eta
    const SweepOutcome* first = nullptr;  // the first run, named when none is ok
};

void write_script(std::FILE* f, const std::vector<SweepOutcome>& outcomes, const std::string& title,
                  const HeatmapAxes& axes, bool svg) {
    const bool host_step_panels = axes.x != &host_step_key() && axes.y != &host_step_key();
    const auto panel_of = [&](const SweepOutcome& o) { return host_step_panels ? o.point.host_step_s : 0.0; };
    const auto xs = distinct(outcomes, [&](const SweepOutcome& o) { return value_of(o.point, *axes.x); });
    const auto ys = distinct(outcomes, [&](const SweepOutcome& o) { return value_of(o.point, *axes.y); });
    const auto panels = distinct(outcomes, panel_of);

    const auto eta_of = [](const SweepOutcome& o) { return 100.0 * o.result.total.efficiency(); };
    const auto is_ok = [&](const SweepOutcome& o) { return o.status == RunStatus::ok && std::isfinite(eta_of(o)); };
    double lo = INFINITY, hi = -INFINITY;
    for (const SweepOutcome& o : outcomes) {
        if (is_ok(o)) {
            lo = std::min(lo, eta_of(o));
            hi = std::max(hi, eta_of(o));
        }
    }
    if (!(lo <= hi)) lo = 0.0, hi = 100.0;
    if (hi - lo < 1e-3) lo = hi - 1e-3;

    const std::size_t cols = std::min<std::size_t>(panels.size(), 3);
    const std::size_t rows = (panels.size() + cols - 1) / cols;
    const int width = static_cast<int>(std::max<std::size_t>(120 + 110 * xs.size(), 520) * cols);
    const int height = static_cast<int>(std::max<std::size_t>(140 + 60 * ys.size(), 380) * rows + 40);
    report::print_gnuplot_terminal(f, svg, width, height);

    fmt::print(f,
               "set palette defined (0 '#d73027', 0.5 '#fee08b', 1 '#1a9850')\n"
               "set cbrange [{:.9g}:{:.9g}]\nset cblabel 'eta [%]'\n"
               "set xrange [-0.5:{}]\nset yrange [-0.5:{}]\nset xtics {}\nset ytics {}\n"
               "set xlabel {} noenhanced\nset ylabel {} noenhanced\n"
               "unset key\nset tics scale 0\nset border 3\n"
               "set multiplot layout {},{} title {} noenhanced\n",
               lo, hi, xs.size() - 0.5, ys.size() - 0.5, tics(xs), tics(ys),
               report::gnuplot_quoted(axis_title(*axes.x)), report::gnuplot_quoted(axis_title(*axes.y)), rows, cols,
               report::gnuplot_quoted(title));
    for (std::size_t h = 0; h < panels.size(); ++h) {
        std::vector<Cell> cells;
        for (const SweepOutcome& o : outcomes) {
            if (panel_of(o) != panels[h]) continue;
            const std::size_t ix = index_of(xs, value_of(o.point, *axes.x));
            const std::size_t iy = index_of(ys, value_of(o.point, *axes.y));
            auto cell = std::find_if(cells.begin(), cells.end(), [&](const Cell& c) { return c.x == ix && c.y == iy; });
            if (cell == cells.end()) cell = cells.insert(cells.end(), Cell{ix, iy, nullptr, &o});
            if (is_ok(o) && (cell->best == nullptr || eta_of(o) > eta_of(*cell->best))) cell->best = &o;
        }
        std::string good, bad;
        for (const Cell& c : cells) {
            if (c.best != nullptr) {
                const double eta = eta_of(*c.best);
                good += fmt::format("{} {} {:.9g} \"{}\"\n", c.x, c.y, eta, report::number_cell(eta, 2));
            } else {
                bad += fmt::format("{} {} \"{}\"\n", c.x, c.y, status_name(c.first->status));
            }
        }
        fmt::print(f, "$good{} << EOD\n{}EOD\n$bad{} << EOD\n{}EOD\n", h, good, h, bad);
        if (host_step_panels) fmt::print(f, "set title 'host step {:g} us'\n", 1e6 * panels[h]);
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

HeatmapAxes heatmap_axes(const std::string& text, const SweepAxes& axes) {
    std::vector<const VaryKey*> varied;
    if (axes.steps_v.size() > 1) varied.push_back(&step_key());
    if (axes.periods_ticks.size() > 1) varied.push_back(&period_key());
    for (const OtherAxis& axis : axes.others) varied.push_back(axis.key);
    if (axes.host_steps_s.size() > 1) varied.push_back(&host_step_key());
    if (text.empty()) {
        const bool classic = axes.others.empty() || (axes.steps_v.size() > 1 && axes.periods_ticks.size() > 1);
        if (classic || varied.size() < 2) return {&step_key(), &period_key()};
        return {varied[0], varied[1]};
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
        throw std::invalid_argument("--heatmap-axes: '" + text + "' is not two keys, KEY1,KEY2 (e.g. step,period)");
    }
    const std::string names[] = {text.substr(0, comma), text.substr(comma + 1)};
    const VaryKey* keys[2] = {};
    for (int k = 0; k < 2; ++k) {
        keys[k] = vary_key_named(names[k]);
        if (keys[k] == nullptr) throw std::invalid_argument("--heatmap-axes: " + unknown_key(names[k]));
        const bool in_sweep = keys[k] == &step_key() || keys[k] == &period_key() || keys[k] == &host_step_key() ||
                              std::any_of(axes.others.begin(), axes.others.end(),
                                          [&](const OtherAxis& axis) { return axis.key == keys[k]; });
        if (!in_sweep) {
            throw std::invalid_argument("--heatmap-axes: the sweep does not vary '" + names[k] +
                                        "'; give two of the keys it varies");
        }
    }
    if (keys[0] == keys[1]) {
        throw std::invalid_argument("--heatmap-axes: '" + names[0] + "' is given twice; give two different keys");
    }
    return {keys[0], keys[1]};
}

void plot_sweep_heatmap(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes,
                        const std::string& title, const HeatmapAxes& axes) {
    if (outcomes.empty())
        throw report::OutputError("cannot plot to '" + paths::text_of_path(file) + "': the sweep has no runs");
    report::run_gnuplot(file, [&](std::FILE* f, bool svg) { write_script(f, outcomes, title, axes, svg); });
}

}  // namespace mppt::sweep
