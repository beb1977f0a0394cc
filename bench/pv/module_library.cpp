#include "pv/module_library.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "paths/path_text.hpp"
#include "platform/this_process.hpp"
#include "pv/name_match.hpp"

namespace mppt::pv {

namespace {

// The columns read, by header name; any order, others are ignored.
enum Column {
    kName,
    kTechnology,
    kCells,
    kIsc,
    kVoc,
    kImp,
    kVmp,
    kAlpha,
    kBeta,
    kGamma,
    kNoct,
    kARef,
    kILRef,
    kIORef,
    kRs,
    kRshRef,
    kAdjust,
    kColumnCount
};
constexpr std::array<const char*, kColumnCount> kHeaders = {
    "name",         "technology",    "cells_in_series",  "isc_a",           "voc_v",
    "imp_a",        "vmp_v",         "alpha_sc_a_per_k", "beta_oc_v_per_k", "gamma_r_percent_per_k",
    "t_noct_c",     "a_ref_v",       "i_l_ref_a",        "i_o_ref_a",       "r_s_ohm",
    "r_sh_ref_ohm", "adjust_percent"};

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// The whole file as text: a gzip file inflated through zlib (member after
// member), any other file as it is. The file is read by the standard
// library, which opens any path of the system (wide ones on Windows).
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModuleLibraryError(paths::text_of_path(path) + ": cannot be opened");
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw ModuleLibraryError(paths::text_of_path(path) + ": cannot be read");
    const bool gzip = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                      static_cast<unsigned char>(bytes[1]) == 0x8b;
    if (!gzip) return bytes;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw ModuleLibraryError(paths::text_of_path(path) + ": cannot set up zlib");
    const std::unique_ptr<z_stream, int (*)(z_streamp)> stream(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string text;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        text.append(buffer.data(), buffer.size() - z.avail_out);
        if (status == Z_STREAM_END) {
            if (z.avail_in == 0) return text;
            inflateReset(&z);  // another member follows
            continue;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0)) {
            throw ModuleLibraryError(paths::text_of_path(path) + ": cannot be read (" +
                                     (z.msg != nullptr ? z.msg : "damaged or cut-off gzip data") + ")");
        }
    }
}

}  // namespace

ModuleLibrary ModuleLibrary::load(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    std::vector<LibraryModule> modules;
    std::array<std::size_t, kColumnCount> at{};
    std::size_t line_no = 0, start = 0;
    auto fail = [&](const std::string& what) -> ModuleLibraryError {
        return ModuleLibraryError(paths::text_of_path(path) + ":" + std::to_string(line_no) + ": " + what);
    };
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = split(line);
        if (line_no == 1) {
            for (int c = 0; c < kColumnCount; ++c) {
                const auto found = std::find(fields.begin(), fields.end(), kHeaders[c]);
                if (found == fields.end()) throw fail(std::string("no column ") + kHeaders[c]);
                at[c] = static_cast<std::size_t>(found - fields.begin());
            }
            continue;
        }
        auto field = [&](int c) -> std::string_view {
            if (at[c] >= fields.size()) throw fail(std::string("the row ends before column ") + kHeaders[c]);
            return fields[at[c]];
        };
        auto number = [&](int c) {
            const std::string_view f = field(c);
            double x = 0.0;
            const auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), x);
            if (f.empty() || ec != std::errc() || ptr != f.data() + f.size() || !std::isfinite(x)) {
                throw fail(std::string(kHeaders[c]) + " '" + std::string(f) + "' is not a number");
            }
            return x;
        };
        LibraryModule m;
        m.name = std::string(field(kName));
        m.technology = std::string(field(kTechnology));
        const double cells = number(kCells);
        if (cells != std::floor(cells) || cells < 1.0 || cells > 1e4) throw fail("cells_in_series is not a count");
        m.datasheet = Datasheet{number(kVoc),   number(kIsc),  number(kVmp),           number(kImp),
                                number(kAlpha), number(kBeta), static_cast<int>(cells)};
        m.datasheet.gamma_pmp_percent_per_k = number(kGamma);
        m.t_noct_c = number(kNoct);
        const double r_sh = number(kRshRef);
        m.parameters.reference =
            DiodeParameters{number(kILRef), number(kIORef), number(kARef), number(kRs), 1.0 / r_sh};
        m.parameters.adjust_percent = number(kAdjust);
        modules.push_back(std::move(m));
    }
    if (modules.empty()) throw ModuleLibraryError(paths::text_of_path(path) + ": no modules");
    return ModuleLibrary(std::move(modules));
}

const ModuleLibrary& ModuleLibrary::shipped() {
    static const ModuleLibrary library = [] {
        const std::filesystem::path installed = platform::installed_file(MPPT_MODULE_LIBRARY_INSTALLED);
        return load(installed.empty() ? paths::path_of_text(MPPT_MODULE_LIBRARY_PATH) : installed);
    }();
    return library;
}

const LibraryModule* ModuleLibrary::find(std::string_view name) const {
    const std::string key = lower_ascii(name);
    for (const LibraryModule& m : modules_) {
        if (m.name.size() == key.size() && lower_ascii(m.name) == key) return &m;
    }
    return nullptr;
}

const LibraryModule& ModuleLibrary::at(std::string_view name) const {
    if (const LibraryModule* m = find(name)) return *m;
    std::ostringstream msg;
    msg << "--module-name: no module named '" << name << "' in the module library";
    const std::vector<std::string> near = suggestions(name, 5);
    if (!near.empty()) {
        msg << "; did you mean";
        for (std::size_t k = 0; k < near.size(); ++k) msg << (k == 0 ? " '" : ", '") << near[k] << "'";
        msg << "?";
    }
    msg << " (list modules with: mppt_bench modules WORDS)";
    throw std::invalid_argument(msg.str());
}

std::vector<const LibraryModule*> ModuleLibrary::search(std::string_view search) const {
    std::vector<std::string> words;
    std::istringstream in{lower_ascii(search)};
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const LibraryModule*> found;
    for (const LibraryModule& m : modules_) {
        const std::string name = lower_ascii(m.name);
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return name.find(w) != std::string::npos; })) {
            found.push_back(&m);
        }
    }
    return found;
}

std::vector<std::string> ModuleLibrary::suggestions(std::string_view name, std::size_t count) const {
    const std::string key = lower_ascii(name);
    // Names further than a third of the name's length are not near misses.
    const std::size_t limit = std::max<std::size_t>(2, key.size() / 3);
    std::vector<std::pair<std::size_t, const std::string*>> near;
    for (const LibraryModule& m : modules_) {
        const std::size_t d = edit_distance(key, lower_ascii(m.name), limit);
        if (d <= limit) near.emplace_back(d, &m.name);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t k = 0; k < near.size() && out.size() < count; ++k) {
        if (std::find(out.begin(), out.end(), *near[k].second) == out.end()) out.push_back(*near[k].second);
    }
    return out;
}

}  // namespace mppt::pv
