#include "sweep/shard_plan.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>

namespace mppt::sweep {

namespace {

bool read_whole_number(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 6) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Shard parse_shard(const std::string& text) {
    const std::size_t slash = text.find('/');
    Shard s;
    if (slash == std::string::npos || !read_whole_number(text.substr(0, slash), s.index) ||
        !read_whole_number(text.substr(slash + 1), s.count) || s.count == 0) {
        throw std::invalid_argument("--shard: '" + text +
                                    "' is not K/N with whole numbers (e.g. 2/8: the second "
                                    "of eight shards)");
    }
    if (s.index < 1 || s.index > s.count) {
        throw std::invalid_argument("--shard: '" + text + "': K must be from 1 to N (" + std::to_string(s.count) + ")");
    }
    return s;
}

std::vector<unsigned> assign_shards(const std::vector<PlannedRun>& runs, unsigned shards) {
    if (shards == 0) throw std::invalid_argument("a sweep needs at least one shard");
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].cost() > runs[b].cost(); });
    std::vector<double> load(shards, 0.0);
    std::vector<unsigned> shard_of(runs.size(), 0);
    for (std::size_t k : order) {
        // The least loaded shard; min_element keeps the first, the lowest, of equals.
        const auto least = std::min_element(load.begin(), load.end());
        load[static_cast<std::size_t>(least - load.begin())] += runs[k].cost();
        shard_of[k] = static_cast<unsigned>(least - load.begin()) + 1;
    }
    return shard_of;
}

std::vector<PlannedRun> runs_of_shard(const std::vector<PlannedRun>& runs, const Shard& shard) {
    const std::vector<unsigned> shard_of = assign_shards(runs, shard.count);
    std::vector<PlannedRun> mine;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (shard_of[k] == shard.index) mine.push_back(runs[k]);
    }
    return mine;
}

}  // namespace mppt::sweep
