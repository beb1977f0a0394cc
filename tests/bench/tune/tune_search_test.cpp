// The search apart from any run: the starting points, the bounds, and
// BOBYQA finding the top of a smooth hill worked out by hand.
#include <gtest/gtest.h>

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tune/tune_search.hpp"
#include "tune/tune_space.hpp"

namespace {

using mppt::tune::Bound;

TEST(TuneSpace, TheStartsFillEverySliceOfEveryKeyOnceAndFollowTheSeed) {
    const auto points = mppt::tune::latin_hypercube(8, 3, 42);
    ASSERT_EQ(points.size(), 8u);
    for (std::size_t d = 0; d < 3; ++d) {
        std::vector<int> slices;
        for (const auto& p : points) {
            ASSERT_TRUE(p[d] >= 0.0 && p[d] < 1.0);
            slices.push_back(static_cast<int>(std::floor(8.0 * p[d])));
        }
        std::sort(slices.begin(), slices.end());
        EXPECT_EQ(slices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "key " << d;
    }
    EXPECT_EQ(mppt::tune::latin_hypercube(8, 3, 42), points);
    EXPECT_NE(mppt::tune::latin_hypercube(8, 3, 43), points);
}

TEST(TuneSpace, BoundsAreReadWithTheirScaleAndValuesKeepToThem) {
    const Bound cutoff = mppt::tune::parse_bound("v-sensor.cutoff=200,5000,log");
    EXPECT_EQ(cutoff.key->name, "v-sensor.cutoff");
    EXPECT_TRUE(cutoff.log);
    EXPECT_EQ(mppt::tune::value_at(cutoff, 0.0), 200.0);
    EXPECT_EQ(mppt::tune::value_at(cutoff, 1.0), 5000.0);
    EXPECT_EQ(mppt::tune::value_at(cutoff, 0.5), 1000.0);  // sqrt(200 x 5000)
    const Bound step = mppt::tune::parse_bound("step=0.1,0.4");
    EXPECT_EQ(mppt::tune::value_at(step, 1.0 / 3.0), 0.2);  // six digits: 0.2 exactly as typed
    EXPECT_EQ(mppt::tune::value_at(step, 2.0), 0.4);        // held to the bound
    const Bound bits = mppt::tune::parse_bound("i-sensor.bits=8,12");
    EXPECT_EQ(mppt::tune::value_at(bits, 0.6), 10.0);  // 10.4, a whole number of bits

    const struct {
        const char* text;
        const char* says;
    } refused[] = {
        {"cutoff=200,5000", "unknown key 'cutoff'"},
        {"step=0.4,0.1", "the low bound 0.4 must be below the high bound 0.1"},
        {"v-sensor.cutoff=0,5000,log", "a log scale needs a low bound above 0"},
        {"v-sensor.rate=-1,5000", "sample rate -1 Hz is out of range"},
        {"period=1", "is not LOW,HIGH or LOW,HIGH,log"},
        {"step", "is not KEY=LOW,HIGH[,log]"},
    };
    for (const auto& r : refused) {
        try {
            (void)mppt::tune::parse_bound(r.text);
            ADD_FAILURE() << r.text << " was read";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
}

TEST(TuneSpace, NeighboursStayInsideTheBox) {
    const auto n = mppt::tune::neighbours_of({0.0, 0.5}, 0.05);
    ASSERT_EQ(n.size(), 3u);  // none below 0 on the first key
    EXPECT_EQ(n[0], (std::vector<double>{0.05, 0.5}));
    EXPECT_EQ(n[1], (std::vector<double>{0.0, 0.45}));
    EXPECT_EQ(n[2], (std::vector<double>{0.0, 0.55}));
}

// A hill 100 - 50 |u - (0.3, 0.7)|^2 high: its top is at (0.3, 0.7), worth 100.
TEST(TuneSearch, FindsTheTopOfASmoothHillAndSaysHowManyPointsItTook) {
    std::size_t asked = 0, batches = 0, first_batch = 0;
    const mppt::tune::EvaluateBatch hill = [&](const std::vector<std::vector<double>>& points) {
        if (batches++ == 0) first_batch = points.size();
        std::vector<double> figures;
        for (const auto& u : points) {
            ++asked;
            figures.push_back(100.0 - 50.0 * (std::pow(u[0] - 0.3, 2) + std::pow(u[1] - 0.7, 2)));
        }
        return figures;
    };
    mppt::tune::SearchSettings settings;
    settings.starts = 6;
    settings.local_runs = 60;
    const mppt::tune::SearchResult r = mppt::tune::search(2, settings, hill);
    EXPECT_EQ(first_batch, 6u);  // the starts, in one batch
    EXPECT_NEAR(r.best[0], 0.3, 0.01);
    EXPECT_NEAR(r.best[1], 0.7, 0.01);
    EXPECT_NEAR(r.best_figure, 100.0, 0.01);
    EXPECT_EQ(r.evaluations, asked);
    ASSERT_EQ(r.neighbours.size(), 4u);
    for (double f : r.neighbour_figures) EXPECT_LE(f, r.best_figure);
}

// BOBYQA's first model needs 2n + 1 points known before it starts, which
// the search runs as one batch: NLopt's BOBYQA asks for exactly those, in
// that order, from a start inside, near a bound and on one.
TEST(TuneSearch, BobyqaAsksFirstForThePointsRunBeforeIt) {
    for (const std::vector<double>& start :
         {std::vector<double>{0.5, 0.62, 0.05}, std::vector<double>{0.95, 0.0, 1.0}}) {
        std::vector<std::vector<double>> asked;
        nlopt::opt opt(nlopt::LN_BOBYQA, 3);
        opt.set_max_objective(
            [](unsigned n, const double* x, double*, void* data) {
                static_cast<std::vector<std::vector<double>>*>(data)->emplace_back(x, x + n);
                return -(std::pow(x[0] - 0.3, 2) + std::pow(x[1] - 0.3, 2) + std::pow(x[2] - 0.3, 2));
            },
            &asked);
        opt.set_lower_bounds(std::vector<double>(3, 0.0));
        opt.set_upper_bounds(std::vector<double>(3, 1.0));
        opt.set_initial_step(0.1);
        opt.set_maxeval(10);
        std::vector<double> x = start;
        double f = 0.0;
        (void)opt.optimize(x, f);
        const auto expected = mppt::tune::bobyqa_first_points(start, 0.1);
        ASSERT_EQ(expected.size(), 7u);
        ASSERT_GE(asked.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(asked[k][d], expected[k][d], 1e-12) << "point " << k;
        }
    }
}

// The search runs them as the batch after the starts, from the best start.
TEST(TuneSearch, TheLocalSearchBeginsWithOneBatchOfBobyqasFirstPoints) {
    std::vector<std::vector<std::vector<double>>> batches;
    const mppt::tune::EvaluateBatch record = [&](const std::vector<std::vector<double>>& points) {
        batches.push_back(points);
        return std::vector<double>(points.size(), 1.0);
    };
    mppt::tune::SearchSettings settings;
    settings.starts = 3;
    settings.local_runs = 10;
    (void)mppt::tune::search(2, settings, record);
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 3u);
    EXPECT_EQ(batches[1], mppt::tune::bobyqa_first_points(batches[0][0], 0.1));  // all tie: the first start
}

// What stops an evaluation (Ctrl-C, say) stops the search and reaches the caller as it was.
TEST(TuneSearch, AnEvaluationThatThrowsEndsTheSearchWithItsOwnException) {
    std::size_t batches = 0;
    const mppt::tune::EvaluateBatch stops = [&](const std::vector<std::vector<double>>& points) {
        if (++batches == 3) throw std::out_of_range("stopped");
        return std::vector<double>(points.size(), 1.0);
    };
    EXPECT_THROW((void)mppt::tune::search(2, {}, stops), std::out_of_range);
}

}  // namespace
