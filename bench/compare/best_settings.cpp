/*
 * Builds one settings list of every entry at every grid point, runs them all through
 * run_closed_loops, then cuts the outcomes back into one slice per entry and keeps that slice's
 * best run.
 */
#include "compare/best_settings.hpp"

#include "compare/compare_runner.hpp"

namespace mppt::compare {

BestSettings find_best_settings(const bench::RunSettings& base, const std::vector<PluginEntry>& entries,
                                const std::vector<sweep::SweepPoint>& grid, const runner::RunLimits& limits,
                                const BestRunDoneFn& done) {
    // Entry by entry, each over the grid: run k is entry k / grid.size().
    std::vector<bench::RunSettings> settings;
    for (const PluginEntry& e : entries) {
        const bench::RunSettings own = settings_for(base, e);
        for (const sweep::SweepPoint& p : grid) settings.push_back(sweep::settings_at(own, p));
    }
    runner::RunEvents events;
    events.end = [&](std::size_t run, const sweep::SweepOutcome& outcome, const runner::RunEnd& end) {
        // run / grid.size() gives the entry: with a grid of 6, run 13 is entry 2; interrupted runs
        // are not reported.
        if (done && end.kind != runner::RunEnd::Kind::interrupted) done(run / grid.size(), outcome);
    };
    runner::Runs runs = runner::run_closed_loops(settings, limits, events);

    BestSettings found;
    found.stopped_by = runs.stopped_by;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // Entry e's runs are taken as outcomes e * grid.size() up to (e + 1) * grid.size(),
        // matching the order settings were built in.
        const auto first = runs.outcomes.begin() + static_cast<std::ptrdiff_t>(e * grid.size());
        const std::vector<sweep::SweepOutcome> own(
            std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(grid.size())));
        const std::vector<sweep::Best> best = sweep::best_per_host_step(own);
        // Only the first element of best_per_host_step is used; an empty result or an index
        // outside the slice leaves an empty optional.
        if (!best.empty() && best.front().index < own.size()) {
            found.best.push_back(own[best.front().index]);
        } else {
            found.best.emplace_back();
        }
    }
    return found;
}

}  // namespace mppt::compare
