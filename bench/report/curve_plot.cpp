#include "report/curve_plot.hpp"

#include <fmt/format.h>

#include "report/gnuplot_run.hpp"

namespace mppt::report {

namespace {

void write_script(std::FILE* f, const pv::CurveSamples& curve, const std::string& title, bool svg) {
    fmt::print(f, "$curve << EOD\n");
    for (const pv::OperatingPoint& p : curve.points) fmt::print(f, "{:.9g} {:.9g} {:.9g}\n", p.v, p.i, p.p);
    fmt::print(f, "EOD\n$peaks << EOD\n");
    for (std::size_t k = 0; k < curve.peaks.size(); ++k) {
        const pv::OperatingPoint& p = curve.peaks[k];
        // Column 3: 1 for the global maximum; column 4: the label.
        fmt::print(f, "{:.9g} {:.9g} {} \"{} {:.1f} W at {:.1f} V\"\n", p.v, p.p, k == curve.global ? 1 : 0,
                   k == curve.global ? "global" : "local", p.p, p.v);
    }
    fmt::print(f, "EOD\n");
    print_gnuplot_terminal(f, svg, 900, 560);
    // Room above the highest peak for its label.
    const double p_top = 1.2 * curve.global_peak().p;
    const double i_top = 1.2 * curve.isc_a;
    fmt::print(
        f,
        "set title {title} noenhanced\n"
        "set grid\nset key bottom center samplen 2\n"
        "set xlabel 'array voltage V [V]'\nset xrange [0:{voc:.9g}]\n"
        "set ylabel 'power P [W]'\nset yrange [0:{p_top:.9g}]\n"
        "set y2label 'current I [A]'\nset y2range [0:{i_top:.9g}]\nset y2tics\nset ytics nomirror\n"
        "plot $curve using 1:2 axes x1y2 with lines lw 1 dt 2 lc rgb '#1f77b4' title 'current I(V)', "
        "$curve using 1:3 with lines lw 2 lc rgb '#d62728' title 'power P(V)', "
        "$peaks using 1:($3 == 0 ? $2 : 1/0) with points pt 6 ps 1.8 lw 2 lc rgb '#444444' title 'local maximum', "
        "$peaks using 1:($3 == 1 ? $2 : 1/0) with points pt 7 ps 1.8 lc rgb '#000000' title 'global maximum', "
        "$peaks using 1:2:4 with labels offset 0,1.4 font ',9' notitle\n",
        fmt::arg("title", gnuplot_quoted(title)), fmt::arg("voc", curve.voc_v > 0.0 ? curve.voc_v : 1.0),
        fmt::arg("p_top", p_top > 0.0 ? p_top : 1.0), fmt::arg("i_top", i_top > 0.0 ? i_top : 1.0));
}

}  // namespace

void plot_curve(const std::filesystem::path& file, const pv::CurveSamples& curve, const std::string& title) {
    run_gnuplot(file, [&](std::FILE* f, bool svg) { write_script(f, curve, title, svg); });
}

}  // namespace mppt::report
