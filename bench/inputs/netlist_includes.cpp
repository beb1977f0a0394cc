#include "inputs/netlist_includes.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "paths/path_text.hpp"

namespace mppt::inputs {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view first_word(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && !blank(s[end])) ++end;
    return s.substr(0, end);
}

bool exists_as_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

fs::path found_file(const std::string& name, const fs::path& folder) {
    if (name.size() >= 2 && name[0] == '~' && (name[1] == '/' || name[1] == '\\')) {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return {};
        const fs::path p = paths::path_of_text(home) / paths::path_of_text(name.substr(2));
        return exists_as_file(p) ? p : fs::path();
    }
    const fs::path p = paths::path_of_text(name);
    if (p.is_absolute()) return exists_as_file(p) ? p : fs::path();
    if (exists_as_file(folder / p)) return folder / p;
    if (exists_as_file(p)) return p;
    return {};
}

}  // namespace

std::optional<IncludeLine> include_on(const std::string& line, const fs::path& folder) {
    std::string_view s = skip_blanks(line);
    const std::string_view directive = first_word(s);
    const std::string d = lower(directive);
    const bool include = d.size() >= 4 && d.rfind(".inc", 0) == 0 && std::string_view(".include").rfind(d, 0) == 0;
    if (!include && d != ".lib") return std::nullopt;
    s = skip_blanks(s.substr(directive.size()));
    if (s.empty()) return std::nullopt;
    IncludeLine out;
    out.directive = std::string(directive);
    if (s.front() == '"' || s.front() == '\'') {
        const std::size_t close = s.find(s.front(), 1);
        out.name = std::string(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        s = close == std::string_view::npos ? std::string_view() : s.substr(close + 1);
    } else {
        const std::string_view word = first_word(s);
        out.name = std::string(word);
        s = s.substr(word.size());
    }
    s = skip_blanks(s);
    while (!s.empty() && (blank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
    out.rest = std::string(s);
    out.file = found_file(out.name, folder);
    // ".lib tt" inside a library file starts its section "tt".
    if (!include && out.rest.empty() && out.file.empty()) return std::nullopt;
    return out;
}

bool instantiates_the_array(const std::string& line) {
    std::string_view s = skip_blanks(line);
    if (s.empty() || (s.front() != 'x' && s.front() != 'X')) return false;
    while (!s.empty() && (blank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
    const std::size_t last = s.find_last_of(" \t");
    return last != std::string_view::npos && lower(s.substr(last + 1)) == "mppt_array";
}

bool starts_control_block(const std::string& line) {
    const std::string d = lower(first_word(skip_blanks(line)));
    return d == ".control" || d == ".endc";
}

std::string include_line(const IncludeLine& include, const fs::path& copy) {
    std::string out = include.directive + " \"" + paths::text_of_path(copy) + "\"";
    if (!include.rest.empty()) out += " " + include.rest;
    return out;
}

}  // namespace mppt::inputs
