#include "platform/output_target.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mppt::platform {

namespace fs = std::filesystem;

namespace {

std::string reason(int error = errno) { return std::strerror(error); }

// Where standard output's data goes once reserve_standard_output_for_data()
// moved the text away from it.
int g_data_fd = STDOUT_FILENO;

mode_t new_file_mode() {
    // umask can only be read by setting it; done once, before any thread runs.
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

std::FILE* stream_of(int fd) {
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
        const std::string why = reason();
        ::close(fd);
        throw OutputRefused(why);
    }
    return stream;
}

}  // namespace

bool names_a_stream(const fs::path& path) {
    const std::string p = path.lexically_normal().string();
    return p.starts_with("/dev/fd/") || p.starts_with("/proc/self/fd/") || p == "/dev/stdout" || p == "/dev/stderr";
}

OutputTarget inspect_output(const fs::path& target) {
    OutputTarget out;
    out.target = target;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) throw OutputRefused(reason());
        out.keep.mode = new_file_mode();
        return out;
    }
    out.exists = true;
    if (S_ISDIR(st.st_mode)) throw OutputRefused("it is a directory; give a file name");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        out.kind = OutputKind::stream;
        if (::access(target.c_str(), W_OK) != 0) throw OutputRefused(reason());
        return out;
    }
    if (S_ISBLK(st.st_mode)) throw OutputRefused("it is a block device (a disk); give a regular file, a FIFO or -");
    if (!S_ISREG(st.st_mode))
        throw OutputRefused("it is a socket or other special file; give a regular file, a FIFO or -");
    // Renaming over a read-only file would succeed (the directory allows it),
    // and would also for root; a file nobody may write is left alone.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) {
        throw OutputRefused("the file is read-only; make it writable (chmod u+w) or give another name");
    }
    // A second name would keep the old bytes once the file is replaced, and
    // another command could write the file under it past the lock.
    if (st.st_nlink > 1) {
        throw OutputRefused(std::to_string(st.st_nlink - 1) +
                            " other name(s) (hard links) lead to the same file; writing it would part them: give "
                            "another name, or remove the other links first");
    }
    out.keep.mode = st.st_mode & 07777;
    out.keep.owner = st.st_uid;
    out.keep.group = st.st_gid;
    out.keep.other_owner = st.st_uid != ::geteuid() || st.st_gid != ::getegid();
    return out;
}

TemporaryOutput create_temporary_output(const fs::path& folder, const FileKeep& keep) {
    std::string templ = (folder / ".mppt_output_XXXXXX").string();
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) throw OutputRefused(reason() + "; check that the directory exists and is writable");
    ::fchmod(fd, keep.mode);
    // Keeps a user's file theirs when root rewrites it; refused otherwise, and harmless.
    if (keep.other_owner) {
        [[maybe_unused]] const int ignored = ::fchown(fd, keep.owner, keep.group);
        ::fchmod(fd, keep.mode);  // chown may clear set-id bits
    }
    TemporaryOutput out;
    out.path = templ;
    try {
        out.stream = stream_of(fd);
    } catch (...) {
        ::unlink(templ.c_str());
        throw;
    }
    return out;
}

std::FILE* open_output_stream(const fs::path& target) {
    // No O_TRUNC, no O_CREAT: a device or pipe takes the bytes as they come.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw OutputRefused(reason());
    return stream_of(fd);
}

void reserve_standard_output_for_data() {
    if (g_data_fd != STDOUT_FILENO) return;
    std::fflush(stdout);
    const int data = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (data < 0) throw OutputRefused("cannot keep standard output for data: " + reason());
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    g_data_fd = data;
}

std::FILE* open_standard_output_data() {
    const int fd = ::fcntl(g_data_fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw OutputRefused(reason());
    return stream_of(fd);
}

std::FILE* open_file(const fs::path& path, const char* binary_mode) noexcept {
    return std::fopen(path.c_str(), binary_mode);
}

bool flush_to_disk(std::FILE* stream) noexcept { return ::fsync(::fileno(stream)) == 0; }

}  // namespace mppt::platform
