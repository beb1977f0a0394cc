#include "tune/tune_search.hpp"

#include <nlopt.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "tune/tune_space.hpp"

namespace mppt::tune {

namespace {

// Rounds of neighbours at most, so that a ridge cannot make the search walk on for ever.
constexpr std::size_t kMostNeighbourRounds = 10;

// What BOBYQA's objective needs: the batch evaluator, the best so far, and
// an exception to carry past NLopt, which would turn it into its own.
struct Local {
    const EvaluateBatch* evaluate = nullptr;
    SearchResult* result = nullptr;
    std::exception_ptr error;
};

double objective(unsigned n, const double* x, double* gradient, void* data) {
    (void)gradient;  // a derivative-free method asks for none
    Local& local = *static_cast<Local*>(data);
    std::vector<double> point(x, x + n);
    // The method may step a hair outside its bounds in rounding.
    for (double& u : point) u = std::clamp(u, 0.0, 1.0);
    double figure = 0.0;
    try {
        figure = (*local.evaluate)({point}).at(0);
    } catch (...) {
        local.error = std::current_exception();
        throw nlopt::forced_stop();
    }
    ++local.result->evaluations;
    if (figure > local.result->best_figure) {
        local.result->best_figure = figure;
        local.result->best = point;
    }
    return figure;
}

}  // namespace

std::vector<std::vector<double>> bobyqa_first_points(const std::vector<double>& x0, double step) {
    // A start closer than one step to a bound moves to one step from it
    // (or onto it when it is there already), so that its first points fit.
    std::vector<double> start = x0;
    for (double& u : start) {
        if (u <= 0.0) {
            u = 0.0;
        } else if (u < step) {
            u = step;
        } else if (u >= 1.0) {
            u = 1.0;
        } else if (u > 1.0 - step) {
            u = 1.0 - step;
        }
    }
    std::vector<std::vector<double>> points{start};
    // Then one step along each key (back from an upper bound), then the
    // other way along each (a second step forward from a bound).
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t d = 0; d < start.size(); ++d) {
            std::vector<double> p = start;
            const bool at_upper = start[d] >= 1.0, at_lower = start[d] <= 0.0;
            const double first = at_upper ? -step : step;
            p[d] += pass == 0 ? first : (at_lower || at_upper ? 2.0 * first : -step);
            points.push_back(std::move(p));
        }
    }
    return points;
}

std::vector<std::vector<double>> neighbours_of(const std::vector<double>& best, double distance) {
    std::vector<std::vector<double>> out;
    for (std::size_t d = 0; d < best.size(); ++d) {
        for (double sign : {-1.0, 1.0}) {
            std::vector<double> p = best;
            p[d] = std::clamp(best[d] + sign * distance, 0.0, 1.0);
            if (p[d] != best[d]) out.push_back(std::move(p));
        }
    }
    return out;
}

SearchResult search(std::size_t dims, const SearchSettings& s, const EvaluateBatch& evaluate,
                    const std::function<void(Phase)>& on_phase) {
    if (dims == 0) throw std::invalid_argument("a search needs at least one key");
    if (s.starts == 0) throw std::invalid_argument("a search needs at least one starting point");
    const auto phase = [&on_phase](Phase p) {
        if (on_phase) on_phase(p);
    };
    SearchResult result;
    phase(Phase::starts);
    const std::vector<std::vector<double>> starts = latin_hypercube(s.starts, dims, s.seed);
    const std::vector<double> figures = evaluate(starts);
    result.evaluations = starts.size();
    const auto first_best = std::max_element(figures.begin(), figures.end()) - figures.begin();
    result.best = starts[static_cast<std::size_t>(first_best)];
    result.best_figure = figures[static_cast<std::size_t>(first_best)];

    // BOBYQA needs two dimensions' worth of points for its model; along one
    // key alone NLopt's own derivative-free line method does the same job.
    if (s.local_runs > 0) {
        phase(Phase::local);
        nlopt::opt opt(dims >= 2 ? nlopt::LN_BOBYQA : nlopt::LN_COBYLA, static_cast<unsigned>(dims));
        Local local{&evaluate, &result, nullptr};
        opt.set_max_objective(objective, &local);
        opt.set_lower_bounds(std::vector<double>(dims, 0.0));
        opt.set_upper_bounds(std::vector<double>(dims, 1.0));
        opt.set_initial_step(s.initial_step);
        opt.set_xtol_abs(s.tolerance);
        opt.set_maxeval(static_cast<int>(s.local_runs));
        std::vector<double> x = result.best;
        if (dims >= 2) {
            // BOBYQA's first model needs these points before it moves: they
            // are known now, so they run together; it then finds each one done.
            const std::vector<std::vector<double>> first = bobyqa_first_points(x, s.initial_step);
            const std::vector<double> figures = evaluate(first);
            result.evaluations += first.size();
            for (std::size_t k = 0; k < first.size(); ++k) {
                if (figures[k] > result.best_figure) {
                    result.best_figure = figures[k];
                    result.best = first[k];
                }
            }
        }
        double f = 0.0;
        try {
            opt.optimize(x, f);
        } catch (const nlopt::forced_stop&) {
            if (local.error) std::rethrow_exception(local.error);
            throw;
        } catch (const nlopt::roundoff_limited&) {
            // The model could not improve within rounding: the best so far stands.
        }
        if (local.error) std::rethrow_exception(local.error);
    }

    // The neighbours say how sharp the optimum is; where one of them scores
    // higher, the local search stopped short of the top: the best moves
    // there and its own neighbours run, until none is better.
    phase(Phase::neighbours);
    for (std::size_t round = 0; round < kMostNeighbourRounds; ++round) {
        result.neighbours = neighbours_of(result.best, s.neighbour);
        if (result.neighbours.empty()) break;
        result.neighbour_figures = evaluate(result.neighbours);
        result.evaluations += result.neighbours.size();
        const auto top = std::max_element(result.neighbour_figures.begin(), result.neighbour_figures.end());
        if (!(*top > result.best_figure)) break;
        result.best = result.neighbours[static_cast<std::size_t>(top - result.neighbour_figures.begin())];
        result.best_figure = *top;
        ++result.moves;
    }
    return result;
}

}  // namespace mppt::tune
