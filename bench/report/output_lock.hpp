#pragma once

// One writer per output file. Every command that writes a file (a trace, a
// plot, a JSON file, a sweep's or a tune's results, a heatmap) claims it
// before its runs start: it takes an exclusive lock (the platform's
// FileLock: an open file description lock on POSIX, LockFileEx on Windows)
// on FILE.lock beside the file, with its symbolic links followed, and writes
// who it is (pid, host, start time, the option) into it. A second command
// given the same file, by any name, is refused at once, naming the holder,
// instead of overwriting the first one's output or mixing rows with it. (A
// hard link would be a second name with a lock file of its own: an output
// file with more than one name is refused, see output_file.hpp.)
//
// The lock is held until the process ends; the lock file goes with it, also
// when a stop signal or SIGHUP ends it (platform/temporary_files.hpp). One
// left by a killed process holds no lock (the kernel drops it with the
// process) and is reused.
//
// The lock is the kernel's, so it covers every process of one machine, and
// on NFS it goes through the lock manager (lockd for NFSv3, the protocol's
// own locks for NFSv4) to every client. It does not hold where the file
// system has no working locks: NFS mounted with 'nolock' or 'local_lock',
// some FUSE file systems (sshfs), or two machines that see the same files
// through different servers. There the lock cannot be taken and the command
// says so on standard error and goes on without it.

#include <filesystem>
#include <string>

namespace mppt::report {

// Takes the lock of the output `file` (a regular file, existing or not;
// links already followed) for this process until it ends; nothing when this
// process holds it already. `named` is the path as the user gave it and
// `option` the option that named it, for messages. Throws OutputError naming
// the holder when another process holds it.
void lock_output(const std::filesystem::path& named, const std::filesystem::path& file, const std::string& option);

// The lock file's path: FILE.lock beside FILE.
std::filesystem::path lock_path(const std::filesystem::path& file);

}  // namespace mppt::report
