#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace mppt::platform {

// A new file with a name of its own in `folder` (`prefix` and a few random
// letters), created by this call and open for writing in binary mode (no
// line-ending translation). Throws std::system_error when it cannot be made.
struct NewTemporaryFile {
    std::filesystem::path path;
    std::FILE* stream = nullptr;
};
NewTemporaryFile create_temporary_file(const std::filesystem::path& folder, const std::string& prefix);

struct ProgramOutcome {
    bool started = false;
    bool found = true;       // false when no such program is on the PATH
    std::error_code error;   // why it did not start
    bool succeeded = false;  // ended by itself with exit status 0
};

// Runs `program`, looked up on the PATH, without arguments: its standard
// input read from the file `input`, its standard output written into the
// open stream `output` (flushed first), its standard error the bench's.
// Waits for it to end.
ProgramOutcome run_program(const std::string& program, const std::filesystem::path& input, std::FILE* output);

// What to install for gnuplot on this system, for messages.
const char* gnuplot_install_hint() noexcept;

}  // namespace mppt::platform
