#pragma once

// One writer per results file. A sweep holds an exclusive lock (the
// platform's FileLock: an open file description lock on POSIX, LockFileEx on
// Windows) on FILE.lock beside its results file from before it
// reads or truncates the file until it has sorted it, and writes who it is
// (pid, host, start time) into that file. A second sweep given the same
// --results is refused at once, naming the holder, instead of interleaving
// rows with it. The lock file goes when the sweep ends; one left by a killed
// sweep holds no lock (the kernel drops it with the process) and is reused.
//
// The lock is the kernel's, so it covers every process of one machine, and
// on NFS it goes through the lock manager (lockd for NFSv3, the protocol's
// own locks for NFSv4) to every client. It does not hold where the file
// system has no working locks: NFS mounted with 'nolock' or 'local_lock',
// some FUSE file systems (sshfs), or two machines that see the same files
// through different servers. There the lock cannot be taken and the sweep
// says so on standard error and goes on without it.

#include <filesystem>
#include <string>

#include "platform/file_lock.hpp"

namespace mppt::sweep {

class ResultsLock {
public:
    // Throws std::invalid_argument naming the holder when another process
    // holds the lock of `results`.
    // `results` is the file as the user named it (for messages); `file` the
    // file itself (a symbolic link resolved), beside which the lock lies.
    ResultsLock(const std::filesystem::path& results, const std::filesystem::path& file);
    ~ResultsLock();
    ResultsLock(const ResultsLock&) = delete;
    ResultsLock& operator=(const ResultsLock&) = delete;

    // The lock file's path: FILE.lock beside FILE.
    static std::filesystem::path lock_path(const std::filesystem::path& results);

private:
    std::filesystem::path path_;
    platform::FileLock lock_;
};

}  // namespace mppt::sweep
