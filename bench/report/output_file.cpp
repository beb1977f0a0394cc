#include "report/output_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_replace.hpp"
#include "platform/temporary_files.hpp"

namespace mppt::report {

namespace fs = std::filesystem;

namespace {

std::string reason(int error = errno) { return std::strerror(error); }

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
    throw OutputError("cannot write '" + path.string() + "': " + why);
}

// Where standard output's data goes once reserve_standard_output_for_data()
// moved the text away from it.
int g_data_fd = STDOUT_FILENO;

// Names that stand for a descriptor of this process: a stream whatever the
// descriptor holds (a regular file behind /dev/stdout must not be replaced
// under the shell that opened it).
bool names_a_descriptor(const fs::path& path) {
    const std::string p = path.lexically_normal().string();
    return p.starts_with("/dev/fd/") || p.starts_with("/proc/self/fd/") || p == "/dev/stdout" || p == "/dev/stderr";
}

// The final target of a chain of symbolic links (it may not exist yet).
fs::path follow_links(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) refuse(path, "cannot read the symbolic link '" + p.string() + "': " + ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    refuse(path, "too many levels of symbolic links");
}

mode_t new_file_mode() {
    // umask can only be read by setting it; done once, before any thread runs.
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

fs::path directory_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

OutputPlan plan_output(const fs::path& path) {
    if (path.empty()) throw OutputError("an output file name is empty; give a file name, or - for standard output");
    OutputPlan plan;
    if (path == "-") {
        plan.kind = OutputKind::standard_output;
        return plan;
    }
    if (names_a_descriptor(path)) {
        plan.kind = OutputKind::stream;
        plan.target = path;
        plan.exists = true;
        return plan;
    }
    plan.target = follow_links(path);
    struct stat st {};
    if (::stat(plan.target.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(path, reason());
        const fs::path dir = directory_of(plan.target);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            refuse(path, "the directory '" + dir.string() + "' does not exist; create it or give another path");
        }
        plan.mode = new_file_mode();
        plan.owner = ::geteuid();
        plan.group = ::getegid();
        return plan;
    }
    plan.exists = true;
    if (S_ISDIR(st.st_mode)) refuse(path, "it is a directory; give a file name");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        plan.kind = OutputKind::stream;
        if (::access(plan.target.c_str(), W_OK) != 0) refuse(path, reason());
        return plan;
    }
    if (S_ISBLK(st.st_mode)) refuse(path, "it is a block device (a disk); give a regular file, a FIFO or -");
    if (!S_ISREG(st.st_mode)) refuse(path, "it is a socket or other special file; give a regular file, a FIFO or -");
    // Renaming over a read-only file would succeed (the directory allows it),
    // and would also for root; a file nobody may write is left alone.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(plan.target.c_str(), W_OK) != 0) {
        refuse(path, "the file is read-only; make it writable (chmod u+w) or give another name");
    }
    plan.mode = st.st_mode & 07777;
    plan.owner = st.st_uid;
    plan.group = st.st_gid;
    return plan;
}

void check_output(const fs::path& path) {
    const OutputPlan plan = plan_output(path);
    if (plan.kind != OutputKind::replaced_file) return;
    // The directory must take a new file: try one.
    std::string templ = (directory_of(plan.target) / ".mppt_output_XXXXXX").string();
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) refuse(path, reason() + "; check that the directory is writable");
    ::close(fd);
    ::unlink(templ.c_str());
}

void reserve_standard_output_for_data() {
    if (g_data_fd != STDOUT_FILENO) return;
    std::fflush(stdout);
    const int data = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (data < 0) throw OutputError("cannot keep standard output for data: " + reason());
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    g_data_fd = data;
}

OutputFile::OutputFile(const fs::path& path) : path_(path), plan_(plan_output(path)) {
    int fd = -1;
    switch (plan_.kind) {
        case OutputKind::standard_output:
            fd = ::fcntl(g_data_fd, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) refuse("-", reason());
            break;
        case OutputKind::stream:
            // No O_TRUNC, no O_CREAT: a device or pipe takes the bytes as they come.
            fd = ::open(plan_.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) refuse(path, reason());
            break;
        case OutputKind::replaced_file: {
            std::string templ = (directory_of(plan_.target) / ".mppt_output_XXXXXX").string();
            fd = ::mkstemp(templ.data());
            if (fd < 0) refuse(path, reason() + "; check that the directory exists and is writable");
            temp_ = templ;
            temp_slot_ = platform::remember_temporary(temp_);
            ::fchmod(fd, plan_.mode);
            // Keeps a user's file theirs when root rewrites it; refused otherwise, and harmless.
            if (plan_.exists && (plan_.owner != ::geteuid() || plan_.group != ::getegid())) {
                [[maybe_unused]] const int ignored = ::fchown(fd, plan_.owner, plan_.group);
                ::fchmod(fd, plan_.mode);  // chown may clear set-id bits
            }
            break;
        }
    }
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
        const std::string why = reason();
        ::close(fd);
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            platform::forget_temporary(temp_slot_);
        }
        refuse(path, why);
    }
}

OutputFile::~OutputFile() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        platform::forget_temporary(temp_slot_);
    }
}

int OutputFile::fd() const noexcept { return fileno(stream_); }

void OutputFile::commit() {
    std::FILE* s = stream_;
    stream_ = nullptr;
    const bool to_file = plan_.kind == OutputKind::replaced_file;
    bool written = std::fflush(s) == 0 && std::ferror(s) == 0;
    if (written && to_file) written = ::fsync(fileno(s)) == 0;
    const std::string why = written ? std::string() : reason();
    const bool closed = std::fclose(s) == 0;
    if (!written || !closed) {
        const std::string close_why = reason();
        if (to_file) {
            ::unlink(temp_.c_str());
            platform::forget_temporary(temp_slot_);
        }
        refuse(path_, (why.empty() ? close_why : why) + (to_file ? "; is the disk full?" : ""));
    }
    if (!to_file) return;
    const std::error_code replaced = platform::replace_file(temp_, plan_.target);
    if (replaced) ::unlink(temp_.c_str());
    platform::forget_temporary(temp_slot_);
    if (replaced) refuse(path_, reason(replaced.value()));
}

}  // namespace mppt::report
