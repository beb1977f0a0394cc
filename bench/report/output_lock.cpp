/*
 * Gives each output file one writer by taking an exclusive FileLock on FILE.lock. The lock file is
 * keyed by the file's normalized absolute path, so different spellings of one file meet at the
 * same lock. Each lock taken goes into a function-local static table that keeps it, and the lock
 * file's temporary-file slot, until the process exits normally. At that point only the process
 * that built the table removes and releases the lock files. lock_output retries while a departing
 * holder keeps replacing the lock file, and gives up after ten tries.
 */
#include "report/output_lock.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "paths/path_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/temporary_files.hpp"
#include "platform/this_process.hpp"
#include "report/output_file.hpp"

namespace mppt::report {

namespace {

// The holder's line is trimmed of its line ending. An empty file means the holder has taken the
// lock but not yet written its line.
std::string holder_from(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? std::string("a process that has not yet written its name") : text;
}

// The locks of this process, held until it ends. A run's child (a fork)
// inherits the table but leaves the lock files to the process that made them.
class HeldLocks {
public:
    ~HeldLocks() {
        // owner_ is the pid at construction; a forked child sees another pid and leaves the lock
        // files to its parent.
        if (owner_ != platform::process_id()) return;
        for (Held& h : held_) {
            // Removed while still held, so that a command that opened it
            // meanwhile finds it replaced and takes a new one.
            h.lock->remove_and_release();
            // Forgotten after removal, so a signal handler running later does not remove a lock
            // file another command may since have made.
            platform::forget_temporary(h.slot);
        }
    }
    bool holds(const std::filesystem::path& lock) const {
        for (const Held& h : held_) {
            if (h.path == lock) return true;
        }
        return false;
    }
    void keep(const std::filesystem::path& lock, std::unique_ptr<platform::FileLock> file_lock) {
        // The lock file is registered as a temporary file, so a stop signal removes it as well.
        held_.push_back({lock, std::move(file_lock), platform::remember_temporary(lock)});
    }

private:
    struct Held {
        std::filesystem::path path;
        std::unique_ptr<platform::FileLock> lock;
        int slot;
    };
    long owner_ = platform::process_id();
    std::vector<Held> held_;
};

HeldLocks& held_locks() {
    // Built on first use and destroyed at normal exit, which is when the destructor above releases
    // every lock.
    static HeldLocks locks;
    return locks;
}

std::filesystem::path lock_key(const std::filesystem::path& file) {
    std::error_code ec;
    // If the path cannot be made absolute, the lock sits beside the name exactly as given.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return lock_path(file);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    // weakly_canonical resolves the existing part's links and dot segments, so in /work both
    // ./out/../a.csv and a.csv key to /work/a.csv.lock. If that fails, the absolute path is only
    // normalized lexically.
    return lock_path(ec ? absolute.lexically_normal() : canonical);
}

}  // namespace

std::filesystem::path lock_path(const std::filesystem::path& file) {
    std::filesystem::path p = file;
    // Appended to the whole name rather than replacing its extension: run.csv gives run.csv.lock.
    p += ".lock";
    return p;
}

void lock_output(const std::filesystem::path& named, const std::filesystem::path& file, const std::string& option) {
    const std::filesystem::path path = lock_key(file);
    // A second claim of a file this process already holds, such as two options naming one file,
    // does nothing more.
    if (held_locks().holds(path)) return;
    const std::string what = option.empty() ? std::string() : option + ": ";
    using Status = platform::FileLock::Status;
    // Each try uses a new FileLock; only one that reports taken is kept, and the others are
    // destroyed here.
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto lock = std::make_unique<platform::FileLock>();
        switch (lock->try_take(path)) {
            case Status::cannot_open:
                throw OutputError(fmt::format("{}cannot create the lock file '{}' beside '{}': {}; give a file in a "
                                              "folder you can write",
                                              what, paths::text_of_path(path), paths::text_of_path(named),
                                              lock->error().message()));
            case Status::held:
                throw OutputError(fmt::format(
                    "{}'{}' is being written by another command of the bench ({}; lock file '{}'); two commands "
                    "writing one file would lose or mix their output: wait for it to end, or give this command "
                    "another {}file",
                    what, paths::text_of_path(named), holder_from(lock->holder_text()), paths::text_of_path(path),
                    option.empty() ? std::string() : option + " "));
            case Status::unsupported:
                std::fprintf(stderr,
                             "mppt_bench: warning: cannot lock '%s' (%s): the file system has no working locks, so "
                             "a second command writing '%s' would not be stopped\n",
                             paths::text_of_path(path).c_str(), lock->error().message().c_str(),
                             paths::text_of_path(named).c_str());
                // Goes on without a lock and keeps nothing, so no lock file is removed at exit.
                return;
            case Status::replaced:
                // The holder before us removed it between our open and our lock.
                continue;
            case Status::taken:
                // The holder line uses the UTC time floored to whole seconds. A command refused
                // later shows this line through holder_from.
                lock->write(fmt::format("pid {} on host {}, started {:%Y-%m-%d %H:%M:%S} UTC, writing {}\n",
                                        platform::process_id(), platform::host_name(),
                                        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                                        option.empty() ? std::string("it") : option));
                held_locks().keep(path, std::move(lock));
                return;
        }
    }
    // Reached only after ten tries in a row that each found the lock file replaced.
    throw OutputError(what + "the lock file '" + paths::text_of_path(path) +
                      "' keeps being replaced; another command is starting to write the same file");
}

}  // namespace mppt::report
