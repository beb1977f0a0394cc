#pragma once

// A command-line validator for a file that must exist, as CLI::ExistingFile
// with the same words, but naming the file by its UTF-8 text: CLI11's own
// asks the system about the narrow string, which on Windows is read in the
// ANSI code page and so misses names with other letters.

#include <CLI/CLI.hpp>

namespace mppt::cli {

CLI::Validator existing_file();

}  // namespace mppt::cli
