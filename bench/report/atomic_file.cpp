#include "report/atomic_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mppt::report {

namespace {
std::string reason() { return std::strerror(errno); }
}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target) : target_(target) {
    if (target.empty()) throw OutputError("an output file name is empty");
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        throw OutputError("cannot write '" + target.string() + "': it is a directory; give a file name");
    }
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string templ = (dir / ".mppt_output_XXXXXX").string();
    const int fd = mkstemp(templ.data());
    if (fd < 0) {
        throw OutputError("cannot write '" + target.string() + "': " + reason() +
                          "; check that the directory exists and is writable");
    }
    temp_ = templ;
    fchmod(fd, 0644);
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
        ::close(fd);
        ::unlink(temp_.c_str());
        throw OutputError("cannot write '" + target.string() + "': " + reason());
    }
}

AtomicFile::~AtomicFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        ::unlink(temp_.c_str());
    }
}

int AtomicFile::fd() const noexcept { return fileno(stream_); }

void AtomicFile::commit() {
    std::FILE* s = stream_;
    stream_ = nullptr;
    const bool written = std::fflush(s) == 0 && std::ferror(s) == 0 && fsync(fileno(s)) == 0;
    const std::string why = written ? std::string() : reason();
    const bool closed = std::fclose(s) == 0;
    if (!written || !closed) {
        ::unlink(temp_.c_str());
        throw OutputError("cannot write '" + target_.string() + "': " + (why.empty() ? reason() : why) +
                          "; is the disk full?");
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const std::string rename_why = reason();
        ::unlink(temp_.c_str());
        throw OutputError("cannot write '" + target_.string() + "': " + rename_why);
    }
}

}  // namespace mppt::report
