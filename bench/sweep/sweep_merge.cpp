#include "sweep/sweep_merge.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "paths/path_text.hpp"
#include "sweep/results_file.hpp"
#include "sweep/settings_difference.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

namespace {

struct Located {
    std::string where;  // "file:line"
    const ResultsRow* row = nullptr;
};

std::string describe_run(std::size_t number, const SweepPoint& p) {
    std::string others;
    for (const KeyValue& other : p.others) others += fmt::format(", {}", describe_value(*other.key, other.value));
    return fmt::format("run {} (host step {:g} us, step {:g} V, period {:g} ticks{})", number, 1e6 * p.host_step_s,
                       p.step_v, p.period_ticks, others);
}

// "run 2 (...), run 5 (...)" with at most a screenful named.
std::string list_runs(const std::vector<std::string>& runs) {
    constexpr std::size_t kNamed = 12;
    std::string s;
    for (std::size_t k = 0; k < runs.size() && k < kNamed; ++k) s += (k == 0 ? "" : "; ") + runs[k];
    if (runs.size() > kNamed) s += fmt::format("; and {} more", runs.size() - kNamed);
    return s;
}

// What differs between two rows' records of their sweep, in words.
std::string differences(const ResultsRow& a, const ResultsRow& b) {
    struct Field {
        std::size_t column;
        const char* name;
    };
    constexpr Field fields[] = {{column::plugin_sha256, "plug-in SHA-256"},
                                {column::scenario, "scenario"},
                                {column::settings, "settings"},
                                {column::grid, "sweep grid"}};
    std::string s;
    for (const Field& f : fields) {
        if (a.fields[f.column] == b.fields[f.column]) continue;
        s += s.empty() ? "" : "; ";
        if (f.column == column::settings) {
            s += "settings " + settings_difference(a.fields[f.column], b.fields[f.column]);
        } else {
            s += fmt::format("{} '{}' against '{}'", f.name, a.fields[f.column], b.fields[f.column]);
        }
    }
    return s;
}

}  // namespace

namespace {

// Every row of the files, each checked against the first: one sweep, or
// nothing is merged. The rows point into `contents`.
std::vector<Located> rows_of_one_sweep(const std::vector<std::filesystem::path>& files,
                                       const std::vector<ResultsContents>& contents) {
    std::vector<Located> all;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const ResultsRow& row : contents[f].rows) {
            Located here{fmt::format("{}:{}", paths::text_of_path(files[f]), row.line), &row};
            if (!all.empty()) {
                if (std::string d = differences(*all.front().row, row); !d.empty()) {
                    throw std::invalid_argument(
                        fmt::format("merge: {} and {} are runs of different sweeps ({}); merge "
                                    "only the files of one sweep's shards",
                                    all.front().where, here.where, d));
                }
            }
            all.push_back(here);
        }
    }
    if (all.empty()) {
        throw std::invalid_argument(
            "merge: the files hold no runs (only headers); give the files the shards wrote "
            "once they have run");
    }
    return all;
}

// Each run of the grid where the files hold it; a run held twice is refused.
std::vector<std::optional<Located>> place_in_grid(const std::vector<Located>& all, const std::vector<SweepPoint>& grid) {
    const Located& first = all.front();
    std::map<std::string, std::size_t> number_of;  // point key -> index in the grid
    for (std::size_t k = 0; k < grid.size(); ++k) number_of.emplace(point_key(grid[k]), k);
    std::vector<std::optional<Located>> found(grid.size());
    std::vector<std::string> twice;
    for (const Located& here : all) {
        const auto it = number_of.find(point_key(here.row->outcome.point));
        if (it == number_of.end()) {
            throw std::invalid_argument(
                fmt::format("merge: {}: its grid point is not in its own sweep grid '{}'; the "
                            "file is damaged",
                            here.where, first.row->fields[column::grid]));
        }
        if (found[it->second]) {
            twice.push_back(fmt::format("{} in {} and {}", describe_run(it->second + 1, grid[it->second]),
                                        found[it->second]->where, here.where));
        } else {
            found[it->second] = here;
        }
    }
    if (!twice.empty()) {
        throw std::invalid_argument(
            fmt::format("merge: {} runs are there more than once: {}; give each shard's file "
                        "once, and each shard of one sweep",
                        twice.size(), list_runs(twice)));
    }
    return found;
}

// A run of the grid that no file holds is refused, naming the files cut short.
void refuse_missing(const std::vector<std::optional<Located>>& found, const std::vector<SweepPoint>& grid,
                    const std::vector<std::string>& cut_short) {
    std::vector<std::string> missing;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (!found[k]) missing.push_back(describe_run(k + 1, grid[k]));
    }
    if (missing.empty()) return;
    std::string cut;
    if (!cut_short.empty())
        cut = fmt::format(" ({} ended in the middle of a row: its writer was stopped)", fmt::join(cut_short, ", "));
    throw std::invalid_argument(fmt::format(
        "merge: {} of {} runs are missing{}: {}; run the shards that hold them again (the same command with "
        "--resume runs only what a shard's file lacks; 'sweep ... --list --shard K/N' shows a shard's runs), "
        "then merge again",
        missing.size(), grid.size(), cut, list_runs(missing)));
}

}  // namespace

MergedSweep merge_results(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) throw std::invalid_argument("merge: give the results files of a sweep's shards");
    std::vector<ResultsContents> contents;
    std::vector<std::string> cut_short;
    for (const auto& file : files) {
        contents.push_back(read_results(file, "merge"));
        if (contents.back().cut_short) cut_short.push_back(paths::text_of_path(file));
    }
    const std::vector<Located> all = rows_of_one_sweep(files, contents);
    const Located& first = all.front();
    MergedSweep merged;
    merged.scenario = first.row->fields[column::scenario];
    try {
        merged.axes = parse_axes(first.row->fields[column::grid]);
    } catch (const std::exception& e) {
        throw std::invalid_argument(fmt::format("merge: {}: {}; the file is damaged", first.where, e.what()));
    }
    const std::vector<SweepPoint> grid = grid_of(merged.axes);
    const std::vector<std::optional<Located>> found = place_in_grid(all, grid);
    refuse_missing(found, grid, cut_short);
    for (const auto& f : found) {
        merged.rows.push_back(f->row->text);
        merged.outcomes.push_back(f->row->outcome);
    }
    return merged;
}

}  // namespace mppt::sweep
