#pragma once

// The search itself, apart from what a point costs: a seeded Latin
// hypercube of starting points, evaluated together (so in parallel), then
// BOBYQA (NLopt's bounded derivative-free method by quadratic models) from
// the best of them, one point at a time as the method asks (the 2n + 1
// points its first model needs are known in advance and run together), then
// the neighbours of the best point, together, to say how sharp the optimum is
// (where a neighbour is better, the best moves to it and its neighbours run,
// a few rounds at most).
// It maximises; everything is in the unit cube of tune_space.

#include <cstddef>
#include <functional>
#include <vector>

namespace mppt::tune {

// The figure of each point of a batch, higher is better (a point that must
// never win gets a figure below every acceptable one, never NaN). May throw;
// the search then ends and the exception goes on to the caller.
using EvaluateBatch = std::function<std::vector<double>(const std::vector<std::vector<double>>& points)>;

struct SearchSettings {
    std::size_t starts = 8;       // points of the Latin hypercube
    std::size_t local_runs = 40;  // most evaluations BOBYQA may ask for
    unsigned long long seed = 1;  // of the starting points
    double initial_step = 0.1;    // BOBYQA's first step, as a share of each range
    double tolerance = 1e-3;      // BOBYQA stops when its steps are smaller (share of each range)
    double neighbour = 0.05;      // the neighbours' distance from the best, share of each range
};

enum class Phase { starts, local, neighbours };

struct SearchResult {
    std::vector<double> best;  // in the unit cube
    double best_figure = 0.0;
    std::size_t evaluations = 0;                  // points asked for, all phases
    std::vector<std::vector<double>> neighbours;  // of the best point, the last round
    std::vector<double> neighbour_figures;        // of each neighbour
    std::size_t moves = 0;                        // times a neighbour was better and became the best
};

// Runs the three phases; `on_phase` (may be empty) hears each begin.
SearchResult search(std::size_t dims, const SearchSettings& settings, const EvaluateBatch& evaluate,
                    const std::function<void(Phase)>& on_phase = {});

// The 2 dims + 1 points BOBYQA asks for first from `x0` with steps of
// `step`, in its order: the start (moved one step in from a bound it is
// within a step of), one step along each key, then one step back along
// each (or a second step forward, from a bound).
std::vector<std::vector<double>> bobyqa_first_points(const std::vector<double>& x0, double step);

// The neighbours of `best`: for each dimension, `distance` below and above,
// kept inside the cube; a neighbour that would sit on `best` is left out.
std::vector<std::vector<double>> neighbours_of(const std::vector<double>& best, double distance);

}  // namespace mppt::tune
