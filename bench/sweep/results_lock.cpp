#include "sweep/results_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mppt::sweep {

namespace {

bool take(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0 to the end, however long
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

std::string holder_of(int fd) {
    char text[512] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string holder = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
    return holder.empty() ? std::string("a process that has not yet written its name") : holder;
}

// The lock file at `path` still is the file `fd` has open: the holder before
// us may have removed it between our open and our lock.
bool still_there(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::filesystem::path ResultsLock::lock_path(const std::filesystem::path& results) {
    std::filesystem::path p = results;
    p += ".lock";
    return p;
}

ResultsLock::ResultsLock(const std::filesystem::path& results, const std::filesystem::path& file)
    : path_(lock_path(file)) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::invalid_argument(
                fmt::format("--results: cannot create the lock file '{}' beside '{}': {}; "
                            "give a --results file in a folder you can write",
                            path_.string(), results.string(), std::strerror(errno)));
        }
        if (!take(fd)) {
            const int why = errno;
            if (why == EAGAIN || why == EACCES) {
                const std::string holder = holder_of(fd);
                ::close(fd);
                throw std::invalid_argument(fmt::format(
                    "--results: '{}' is being written by another sweep ({}; lock file '{}'); two sweeps on one file "
                    "would mix their rows: wait for it to end, or give this sweep another --results file",
                    results.string(), holder, path_.string()));
            }
            ::close(fd);
            std::fprintf(stderr,
                         "mppt_bench: warning: cannot lock '%s' (%s): the file system has no working locks, so a "
                         "second sweep on the same --results would not be stopped\n",
                         path_.c_str(), std::strerror(why));
            return;
        }
        if (!still_there(fd, path_)) {
            ::close(fd);
            continue;
        }
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        const std::string me = fmt::format("pid {} on host {}, started {:%Y-%m-%d %H:%M:%S} UTC\n", getpid(), host,
                                           std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
            // The lock holds without the name; the refusal then says so.
        }
        fd_ = fd;
        return;
    }
    throw std::invalid_argument("--results: the lock file '" + path_.string() +
                                "' keeps being replaced; another sweep is starting on the same file");
}

ResultsLock::~ResultsLock() {
    if (fd_ < 0) return;
    // Removed while still held, so that a sweep that opened it meanwhile
    // sees it gone (still_there) and takes a new one.
    unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace mppt::sweep
