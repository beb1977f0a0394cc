/*
 * Takes an exclusive lock over a whole lock file with an open-file-description lock, which is tied
 * to this open descriptor and held until it is closed. try_take reports why it failed: the file
 * cannot be opened, another holder has it (its first bytes, as write() left them, are returned as
 * text), locks are unsupported, or the path now names another file. remove_and_release unlinks the
 * path before closing.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mppt::platform {

namespace {

std::string first_bytes(int fd) {
    char text[512] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The file at `path` still is the file `fd` has open.
bool still_there(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { close(); }

void FileLock::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

FileLock::Status FileLock::try_take(const std::filesystem::path& path) {
    close();
    path_ = path;
    error_.clear();
    holder_text_.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = {errno, std::generic_category()};
        return Status::cannot_open;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0 to the end, however long
    // F_OFD_SETLK does not wait: a lock held elsewhere makes it fail at once with EAGAIN or
    // EACCES.
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int why = errno;
        if (why == EAGAIN || why == EACCES) {
            holder_text_ = first_bytes(fd);
            ::close(fd);
            return Status::held;
        }
        ::close(fd);
        error_ = {why, std::generic_category()};
        return Status::unsupported;
    }
    // Another process may have removed or replaced the file between open and lock, and a lock on a
    // file no longer at the path would guard nothing.
    if (!still_there(fd, path)) {
        ::close(fd);
        return Status::replaced;
    }
    handle_ = fd;
    return Status::taken;
}

void FileLock::write(const std::string& text) noexcept {
    if (handle_ < 0) return;
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, 0) != 0) return;
    [[maybe_unused]] const ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
}

void FileLock::remove_and_release() noexcept {
    if (handle_ < 0) return;
    ::unlink(path_.c_str());
    close();
}

}  // namespace mppt::platform
