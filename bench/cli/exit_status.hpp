#pragma once

// The bench's exit statuses, one table for every command. docs/running.md
// gives the same table; tests/bench/cli checks each command against it.
//
// The rule every command follows: a command any of whose runs failed
// (crashed, ended the process, passed --timeout, wrote outside its arrays, or
// was refused by its child) exits with run_failed, also when its other runs
// finished, and its summary names the runs that failed.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mppt::cli {

enum class ExitStatus : int {
    done = 0,           // everything asked was done
    nothing_found = 1,  // `modules`: no module of the library matches the words
    refused = 2,        // the command line, a setting, the plug-in's file or an output was refused; nothing ran
    diverged = 3,       // a single run's plug-in output stopped being a number (reported up to there)
    run_failed = 4,     // a run failed; the summary names each failed run with its reason
};

struct ExitStatusRow {
    ExitStatus status;
    std::string_view meaning;
};

// The table as docs/running.md gives it, in order of the status.
inline constexpr std::array kExitStatusTable{
    ExitStatusRow{ExitStatus::done, "done: every run finished (a run of a batch that diverged is reported in its row)"},
    ExitStatusRow{ExitStatus::nothing_found, "`modules` found no module with those words in its name"},
    ExitStatusRow{ExitStatus::refused,
                  "refused before any run: a bad option or setting, a plug-in that cannot be used, an output that "
                  "cannot be written (the message says what and what to do)"},
    ExitStatusRow{ExitStatus::diverged,
                  "a single run's plug-in output stopped being a number (the run is reported up to there)"},
    ExitStatusRow{ExitStatus::run_failed,
                  "a run failed (crashed, ended the process, passed `--timeout`, wrote outside its arrays, or was "
                  "refused by its own process), also when the command's other runs finished; the summary names "
                  "each failed run"},
};

// Stopped by Ctrl-C or SIGTERM: 128 + the signal's number (130, 143), as a shell expects.
constexpr int stopped_status(int signal) { return 128 + signal; }

constexpr int code(ExitStatus status) { return static_cast<int>(status); }

// The status of a command whose runs have ended, `failed` naming each run
// that failed ("step 0.011 V, period 1 ticks: the run crashed ..."): done
// when none failed, else run_failed after the summary on standard error,
// "mppt_bench: error: 2 of 6 runs failed: ...", one failure a line.
int batch_status(const std::vector<std::string>& failed, std::size_t runs);

}  // namespace mppt::cli
