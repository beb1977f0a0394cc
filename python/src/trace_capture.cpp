/*
 * Buffers each trace row as raw doubles, appends the buffer to an anonymous memory file in binary,
 * and later reads back only the whole rows. writer() must run before flush() is relied on: it
 * reserves the buffer, and its returned function holds this object's address, so the capture must
 * outlive it. rows() reads with pread at explicit offsets, so the file position left by earlier
 * writes does not matter.
 */
#include "trace_capture.hpp"

#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "report/csv_trace.hpp"

namespace mppt::python {

namespace {

constexpr std::size_t kColumns = report::kTraceColumns.size();
// A flush happens once this many rows are buffered, so the file grows in chunks of 4096 × kColumns
// doubles.
constexpr std::size_t kBufferRows = 4096;

}  // namespace

TraceCapture::TraceCapture() : fd_(memfd_create("mppt_trace", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make a memory file for the trace");
}

TraceCapture::~TraceCapture() {
    if (fd_ >= 0) ::close(fd_);
}

bench::TraceFn TraceCapture::writer() {
    buffer_.reserve(kBufferRows * kColumns);
    return [this](const bench::TraceSample& s) {
        for (const report::TraceColumn& c : report::kTraceColumns) buffer_.push_back(s.*c.field);
        // Reaching exactly kBufferRows × kColumns values writes them out, keeping the buffer at
        // its reserved size.
        if (buffer_.size() >= kBufferRows * kColumns) flush();
    };
}

void TraceCapture::flush() {
    const char* at = reinterpret_cast<const char*>(buffer_.data());
    std::size_t left = buffer_.size() * sizeof(double);
    while (left > 0) {
        // A short write advances at and left, so the loop resumes where the last write stopped.
        const ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        // Out of memory for the file: the trace ends here, the run goes on.
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    // Cleared even after a failed write, so the next flush starts from an empty buffer.
    buffer_.clear();
}

std::vector<double> TraceCapture::rows() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "cannot read the trace");
    // Whole rows only: a child stopped in the middle of a write leaves part of one.
    const std::size_t row_bytes = kColumns * sizeof(double);
    // For example, 3 full rows plus 5 stray bytes give count 3, and the 5 bytes are never read.
    const std::size_t count = static_cast<std::size_t>(st.st_size) / row_bytes;
    std::vector<double> out(count * kColumns);
    char* at = reinterpret_cast<char*>(out.data());
    std::size_t left = count * row_bytes;
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = ::pread(fd_, at, left, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::system_error(errno, std::generic_category(), "cannot read the trace");
        at += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace mppt::python
