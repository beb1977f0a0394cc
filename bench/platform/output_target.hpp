#pragma once

// The system's side of writing an output file (report/output_file.hpp holds
// the rules): what a path names, a temporary file beside the target that
// keeps the target's permissions, a device or pipe opened to be written
// through, standard output kept for data, and flushing to the disk.
//
//                  POSIX                               Windows
//   a stream       a character device, a FIFO,         a device name (NUL, CON, COM1,
//                  /dev/fd/N, /dev/stdout               NUL.txt in any folder), \\.\ paths
//   refused        a directory, a block device,        a directory, a file with the
//                  a socket, a file nobody may write    read-only attribute
//   kept           permission bits, owner, group       (the folder's inherited access)
//
// Every stream is opened in binary mode: the bytes written are the same on
// every system.

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace mppt::platform {

// Why a path cannot be written, without the path ("it is a directory; give a
// file name"); the caller names the file.
class OutputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class OutputKind {
    standard_output,  // "-"
    stream,           // a device or pipe, written through
    replaced_file,    // a regular file, new or replaced whole
};

// What a replaced file keeps of the one it replaces (or, for a new file, the
// usual permissions).
struct FileKeep {
    unsigned mode = 0644;      // POSIX permission bits
    bool other_owner = false;  // POSIX: owned by another user or group, who keep it
    unsigned owner = 0;
    unsigned group = 0;
};

struct OutputTarget {
    OutputKind kind = OutputKind::replaced_file;
    std::filesystem::path target;
    bool exists = false;
    FileKeep keep;
};

// Names that stand for a device or descriptor whatever the file system says
// (a regular file behind /dev/stdout must not be replaced under the shell
// that opened it); checked before symbolic links are followed.
bool names_a_stream(const std::filesystem::path& path);

// What `target` (links already followed) is as an output; throws
// OutputRefused. Opens nothing: a FIFO's reader would see its end.
OutputTarget inspect_output(const std::filesystem::path& target);

struct TemporaryOutput {
    std::FILE* stream = nullptr;
    std::filesystem::path path;
};

// A new file under a temporary name in `folder`, with `keep` applied, open
// for writing; another process may remove it while it is open (the stop
// signals' clean-up). Throws OutputRefused.
TemporaryOutput create_temporary_output(const std::filesystem::path& folder, const FileKeep& keep);

// A device or pipe opened for writing, neither created nor truncated.
std::FILE* open_output_stream(const std::filesystem::path& target);

// See report::reserve_standard_output_for_data.
void reserve_standard_output_for_data();

// A stream of its own on what standard output was before it was reserved.
std::FILE* open_standard_output_data();

// A file opened by its path in binary mode ("wb", "ab"): the C library's
// fopen, with the path's wide name on Windows. Null, with errno, on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* binary_mode) noexcept;

// The stream's bytes are on the disk, not only in the system's cache.
bool flush_to_disk(std::FILE* stream) noexcept;

}  // namespace mppt::platform
