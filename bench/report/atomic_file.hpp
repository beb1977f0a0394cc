#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mppt::report {

// Raised when an output file cannot be written; the message names the file.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that appears whole or not at all: written under a temporary name in
// the target's directory, then flushed to disk and renamed over the target.
// Destroyed without commit(), it leaves nothing behind.
class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() const noexcept { return stream_; }
    int fd() const noexcept;
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* stream_ = nullptr;
};

}  // namespace mppt::report
