#pragma once

// Every file the bench writes (trace, plot, sweep results, heatmap) goes
// through OutputFile, which decides from what the path names how to write it:
//
//   "-"                          standard output (see reserve_standard_output_for_data)
//   a character device, a FIFO,  written through as a stream, never replaced:
//   /dev/fd/N, /dev/stdout       /dev/null stays a device, a pipe gets the bytes
//   an existing regular file     replaced whole: written under a temporary name
//                                beside it, flushed, renamed over it, with its
//                                permission bits (and, where allowed, its owner)
//   a new file                   the same, with the usual permissions (0666 & ~umask)
//   a symbolic link              followed: its final target is written as above,
//                                the link stays a link
//
// and what it refuses, with a message naming the path and what to do: an
// empty name, a directory, a read-only file, a block device or socket, a
// directory that does not exist or cannot be written. A temporary file is
// removed when the output is dropped without commit() and when SIGINT or
// SIGTERM ends the process (see platform/temporary_files.hpp).

#include <sys/types.h>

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

enum class OutputKind {
    standard_output,  // "-"
    stream,           // a device or pipe, written through
    replaced_file,    // a regular file, new or replaced whole
};

// What a path names as an output, and where the bytes go.
struct OutputPlan {
    OutputKind kind = OutputKind::replaced_file;
    std::filesystem::path target;  // the file written: a symbolic link's final target
    bool exists = false;
    mode_t mode = 0644;  // permission bits of a replaced file
    uid_t owner = 0;
    gid_t group = 0;
};

// Decides how `path` would be written; throws OutputError when it cannot be.
OutputPlan plan_output(const std::filesystem::path& path);

// Refuses, before a long run, an output that could not be written at its
// end. Creates nothing and opens no stream (a FIFO's reader would see EOF).
void check_output(const std::filesystem::path& path);

// When an output is "-", standard output carries its data alone: from this
// call on, text printed to stdout goes to standard error instead. Call once,
// before printing anything.
void reserve_standard_output_for_data();

// An output being written; see the top of this file for what each kind does.
// Destroyed without commit(), a replaced file is left as it was.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const noexcept { return stream_; }
    int fd() const noexcept;
    const OutputPlan& plan() const noexcept { return plan_; }
    // Flushes and, for a file, moves it into place; throws OutputError on a
    // write error (disk full, pipe closed).
    void commit();

private:
    std::filesystem::path path_;  // as given, for messages
    OutputPlan plan_;
    std::filesystem::path temp_;
    int temp_slot_ = -1;
    std::FILE* stream_ = nullptr;
};

}  // namespace mppt::report
