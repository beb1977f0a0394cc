#include "report/clamp_table.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mppt::report {

namespace {

struct Stretch {
    const metrics::WindowMetrics* window;
    bool at_min;
    double time_s;
    double share;
};

void print_notes(std::FILE* out, const bench::RunSettings& s, const bench::RunResult& r, const char* noun) {
    const std::vector<std::string> notes = clamp_notes(s, r, noun);
    if (notes.empty()) return;
    fmt::print(out, "\n");
    for (const std::string& n : notes) fmt::print(out, "note: {}\n", n);
    fmt::print(out,
               "The controller has no anti-windup: while the duty sits at a clamp its output u keeps winding, "
               "and after the stretch\nit takes as long to come back, tracking nothing meanwhile.\n");
}

std::string u_text(double u) { return fmt::format("{:.4g}", u); }

}  // namespace

std::vector<std::string> clamp_notes(const bench::RunSettings& s, const bench::RunResult& r, const char* noun,
                                     std::size_t max_notes) {
    std::vector<Stretch> long_ones;
    for (const metrics::WindowMetrics& m : r.windows) {
        const double duration = m.end_s - m.begin_s;
        if (!(duration > 0.0)) continue;
        for (bool at_min : {true, false}) {
            const double t = at_min ? m.duty_min_time_s : m.duty_max_time_s;
            if (t >= kLongClampShare * duration && t > 0.0) long_ones.push_back({&m, at_min, t, t / duration});
        }
    }
    std::stable_sort(long_ones.begin(), long_ones.end(),
                     [](const Stretch& a, const Stretch& b) { return a.time_s > b.time_s; });
    std::vector<std::string> notes;
    for (const Stretch& x : long_ones) {
        if (notes.size() == max_notes) {
            notes.push_back(fmt::format("and {} more long stretches at a clamp", long_ones.size() - max_notes));
            break;
        }
        notes.push_back(fmt::format(
            "{} {}: the duty sat at {} ({:g}) for {:.3f} s of {:.3g} s ({:.0f} %); "
            "|u| reached {}",
            noun, x.window->label, x.at_min ? "duty-min" : "duty-max", x.at_min ? s.boost.duty_min : s.boost.duty_max,
            x.time_s, x.window->end_s - x.window->begin_s, 100.0 * x.share, u_text(x.window->max_abs_u)));
    }
    return notes;
}

void print_clamp_table(std::FILE* out, const bench::RunSettings& s, const bench::RunResult& r) {
    fmt::print(out, "\nduty at its clamps: time with u below duty-min ({:g}) or above duty-max ({:g}), largest |u|\n",
               s.boost.duty_min, s.boost.duty_max);
    constexpr const char* row = "{:<7} {:>9} {:>9} {:>10}\n";
    fmt::print(out, row, "level", "at min", "at max", "max |u|");
    fmt::print(out, row, "", "s", "s", "");
    auto line = [&](const metrics::WindowMetrics& m) {
        fmt::print(out, row, m.label, fmt::format("{:.3f}", m.duty_min_time_s),
                   fmt::format("{:.3f}", m.duty_max_time_s), u_text(m.max_abs_u));
    };
    for (const metrics::WindowMetrics& m : r.windows) line(m);
    if (r.windows.size() > 1) line(r.total);
    print_notes(out, s, r, "level");
}

void print_clamp_line(std::FILE* out, const bench::RunSettings& s, const bench::RunResult& r) {
    double measured_s = 0.0;
    for (const metrics::WindowMetrics& m : r.windows) measured_s += m.end_s - m.begin_s;
    fmt::print(out,
               "\nduty at its clamps: {:.3f} s with u below duty-min ({:g}), {:.3f} s above duty-max ({:g}), "
               "over the measured {:.6g} s; largest |u| {}\n",
               r.total.duty_min_time_s, s.boost.duty_min, r.total.duty_max_time_s, s.boost.duty_max, measured_s,
               u_text(r.total.max_abs_u));
    print_notes(out, s, r, "window");
}

}  // namespace mppt::report
