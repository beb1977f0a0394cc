#pragma once

// Cutting a sweep into shards that separate processes (the tasks of a
// cluster job array) run on their own, each writing its own results file.
// Every process computes the same assignment from the same run list, so no
// shard needs to know what the others do.

#include <cstddef>
#include <string>
#include <vector>

#include "sweep/run_list.hpp"

namespace mppt::sweep {

struct Shard {
    unsigned index = 1;  // 1..count
    unsigned count = 1;
};

// Reads "K/N" (1 <= K <= N); throws std::invalid_argument saying what is wrong.
Shard parse_shard(const std::string& text);

// For each run, the shard (1..shards) that runs it. Balanced by estimated
// cost rather than count (one run at a short host step may cost as much as
// a hundred at a long one): the runs, dearest first (ties: lower number
// first), each go to the shard with the least cost so far (ties: the lower
// shard), the classic longest-processing-time rule, within 4/3 of the best
// possible longest shard. Deterministic: it depends on the costs alone.
// With more shards than runs, some shards get nothing.
std::vector<unsigned> assign_shards(const std::vector<PlannedRun>& runs, unsigned shards);

// The runs that fall to `shard`, in run-number order.
std::vector<PlannedRun> runs_of_shard(const std::vector<PlannedRun>& runs, const Shard& shard);

}  // namespace mppt::sweep
