#pragma once

// Paths from text and text from paths. The bench's strings are UTF-8
// everywhere (the command line arrives as UTF-8 through
// platform::utf8_arguments), but std::filesystem::path built from a narrow
// string, and path::string(), use the system's narrow encoding: on Windows
// the ANSI code page, so a name with letters outside it would name another
// file, print mangled or throw. Going through char8_t makes the conversion
// UTF-8 on every system; on POSIX it copies the bytes unchanged.
//
// Build every path that comes from text (options, files, messages) with
// path_of_text, and turn every path that is printed, stored in a file or
// compared as text back with text_of_path.

#include <filesystem>
#include <string>
#include <string_view>

namespace mppt::paths {

// The path named by UTF-8 text.
inline std::filesystem::path path_of_text(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 text, for messages, JSON and CSV fields and output.
inline std::string text_of_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace mppt::paths
