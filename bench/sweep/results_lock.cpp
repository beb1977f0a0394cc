/*
 * Keeps two sweeps from writing one results file by taking a file lock on a ".lock" file beside it
 * and writing the holder's process id, host and UTC start time into it, so a refused sweep can
 * name the holder. The constructor tries up to ten times when the lock file is replaced between
 * its open and its lock, warns and goes on without a lock where the file system has no working
 * locks, and throws otherwise. The destructor removes and releases the lock file.
 */
#include "sweep/results_lock.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "paths/path_text.hpp"
#include "platform/this_process.hpp"

namespace mppt::sweep {

namespace {

// Trailing newlines are stripped; an empty file means the holder has taken the lock but not yet
// written its line.
std::string holder_from(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? std::string("a process that has not yet written its name") : text;
}

}  // namespace

// Appends to the whole name, with no separator: "runs.csv" becomes "runs.csv.lock".
std::filesystem::path ResultsLock::lock_path(const std::filesystem::path& results) {
    std::filesystem::path p = results;
    p += ".lock";
    return p;
}

// `file` decides where the lock goes; `results` only names the file in messages.
ResultsLock::ResultsLock(const std::filesystem::path& results, const std::filesystem::path& file)
    : path_(lock_path(file)) {
    using Status = platform::FileLock::Status;
    // Each replaced lock file costs one try; after ten in a row the constructor gives up.
    for (int attempt = 0; attempt < 10; ++attempt) {
        switch (lock_.try_take(path_)) {
            case Status::cannot_open:
                throw std::invalid_argument(
                    fmt::format("--results: cannot create the lock file '{}' beside '{}': {}; "
                                "give a --results file in a folder you can write",
                                paths::text_of_path(path_), paths::text_of_path(results), lock_.error().message()));
            case Status::held:
                throw std::invalid_argument(fmt::format(
                    "--results: '{}' is being written by another sweep ({}; lock file '{}'); two sweeps on one file "
                    "would mix their rows: wait for it to end, or give this sweep another --results file",
                    paths::text_of_path(results), holder_from(lock_.holder_text()), paths::text_of_path(path_)));
            case Status::unsupported:
                // Unsupported locking only warns, and the sweep goes on without any lock held.
                std::fprintf(stderr,
                             "mppt_bench: warning: cannot lock '%s' (%s): the file system has no working locks, so "
                             "a second sweep on the same --results would not be stopped\n",
                             paths::text_of_path(path_).c_str(), lock_.error().message().c_str());
                return;
            case Status::replaced:
                // The holder before us removed it between our open and our lock.
                continue;
            case Status::taken:
                // The line written here is what holder_from shows to a sweep refused later.
                lock_.write(fmt::format("pid {} on host {}, started {:%Y-%m-%d %H:%M:%S} UTC\n", platform::process_id(),
                                        platform::host_name(),
                                        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
                return;
        }
    }
    throw std::invalid_argument("--results: the lock file '" + paths::text_of_path(path_) +
                                "' keeps being replaced; another sweep is starting on the same file");
}

ResultsLock::~ResultsLock() {
    // Removed while still held, so that a sweep that opened it meanwhile
    // finds it replaced and takes a new one.
    lock_.remove_and_release();
}

}  // namespace mppt::sweep
