#pragma once

// Every file the bench writes (trace, plot, sweep results, heatmap) goes
// through OutputFile, which decides from what the path names how to write it:
//
//   "-"                          standard output (see reserve_standard_output_for_data)
//   a device or a pipe           written through as a stream, never replaced:
//   (/dev/null, a FIFO,          /dev/null and NUL stay devices, a pipe gets the bytes
//   /dev/fd/N, NUL, \\.\pipe\...)
//   an existing regular file     replaced whole: written under a temporary name
//                                beside it, flushed to the disk, moved over it in
//                                one step, with its permission bits (and, where
//                                allowed, its owner)
//   a new file                   the same, with the usual permissions (0666 & ~umask)
//   a symbolic link              followed: its final target is written as above,
//                                the link stays a link
//
// and what it refuses, with a message naming the path and what to do: an
// empty name, a directory, a read-only file, a file with other names (hard
// links: replacing it would part them), a block device or socket, a
// directory that does not exist or cannot be written (and on Windows a file
// another program holds open). A temporary file is removed when the output is
// dropped without commit() and when Ctrl-C or a stop signal ends the process
// (see platform/temporary_files.hpp). What each system calls which is
// platform/output_target's.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/output_target.hpp"

namespace mppt::report {

// Raised when an output file cannot be written; the message names the file.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using OutputKind = platform::OutputKind;

// What a path names as an output, and where the bytes go; `target` is the
// file written (a symbolic link's final target).
using OutputPlan = platform::OutputTarget;

// Decides how `path` would be written; throws OutputError when it cannot be.
OutputPlan plan_output(const std::filesystem::path& path);

// Refuses, before a long run, an output that could not be written at its
// end. Creates nothing and opens no stream (a FIFO's reader would see EOF).
void check_output(const std::filesystem::path& path);

// check_output, and then for a file (not a stream) its lock for this process
// until it ends (output_lock.hpp): the one call of a command, before its
// runs, for each file it will write. `option` names it in messages.
void claim_output(const std::filesystem::path& path, const std::string& option);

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
