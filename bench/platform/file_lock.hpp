#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace mppt::platform {

// An exclusive lock on a whole file, held by this process until released:
// an open file description's lock (fcntl F_OFD_SETLK) on POSIX, LockFileEx on
// Windows. The system drops it when the process ends, however it ends, so a
// lock file left behind by a killed process holds nothing and is reused.
class FileLock {
public:
    enum class Status {
        taken,        // this process holds the lock
        held,         // another process holds it
        unsupported,  // the file system has no working locks (error() says why)
        cannot_open,  // the file could not be opened or created (error() says why)
        replaced,     // the file was removed or replaced between its opening and the lock
    };

    FileLock() = default;
    ~FileLock();  // releases the lock and closes the file; the file stays
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens or creates `path` and tries once, without waiting, to lock it
    // whole. Anything but `taken` leaves this object holding nothing.
    Status try_take(const std::filesystem::path& path);
    // The system's error behind `unsupported` or `cannot_open`.
    std::error_code error() const noexcept { return error_; }

    // The file's first bytes (at most 511), as its holder wrote them; for a
    // lock found `held`, read before this object let go of the file.
    const std::string& holder_text() const noexcept { return holder_text_; }
    // Replaces the held file's contents with `text` (best effort: the lock
    // holds without them).
    void write(const std::string& text) noexcept;
    // Removes the file while the lock is still held, then releases it, so
    // that a process that opened the file meanwhile finds it `replaced`.
    void remove_and_release() noexcept;

private:
    void close() noexcept;

    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor (POSIX) or a file handle (Windows)
    std::error_code error_;
    std::string holder_text_;
};

}  // namespace mppt::platform
