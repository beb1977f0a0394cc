#include "inputs/input_snapshot.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "inputs/netlist_includes.hpp"
#include "paths/path_text.hpp"
#include "platform/output_target.hpp"
#include "platform/private_directory.hpp"
#include "platform/temporary_files.hpp"
#include "platform/this_process.hpp"

namespace mppt::inputs {

namespace fs = std::filesystem;

namespace {

// Includes nested deeper than this are a file including itself, or near enough.
constexpr int kMaxIncludeDepth = 16;

struct NetlistSnapshot {
    fs::path original;
    fs::path copy;
    std::vector<CopiedFile> includes;
};

// The snapshots of this process. A run's child (a fork) inherits the table
// but removes nothing: the copies belong to the process that took them.
class Snapshots {
public:
    ~Snapshots() {
        if (owner_ != platform::process_id()) return;
        std::error_code ignored;
        for (const fs::path& f : files_) fs::remove(f, ignored);
        for (const fs::path& d : folders_) fs::remove_all(d, ignored);
    }

    // A file or folder removed at the end, and by a stop signal (files only).
    void own_file(const fs::path& f) {
        files_.push_back(f);
        platform::remember_temporary(f);
    }
    void own_folder(const fs::path& d) { folders_.push_back(d); }

    std::vector<CopiedFile> plugins;
    std::vector<NetlistSnapshot> netlists;

private:
    long owner_ = platform::process_id();
    std::vector<fs::path> files_;
    std::vector<fs::path> folders_;
};

Snapshots& snapshots() {
    static Snapshots s;
    return s;
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

fs::path private_temporary_folder(const std::string& prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    const fs::path folder = platform::make_private_directory(ec ? fs::path(".") : base, prefix);
    snapshots().own_folder(folder);
    return folder;
}

// Beside the plug-in under a fresh hidden name, keeping its extension (a
// Windows loader adds ".dll" to a name without one); empty when the folder
// cannot take it.
fs::path copy_beside(const fs::path& plugin) {
    platform::TemporaryOutput reserved;
    try {
        reserved = platform::create_temporary_output(folder_of(plugin), platform::FileKeep{0600});
    } catch (const platform::OutputRefused&) {
        return {};
    }
    std::fclose(reserved.stream);
    snapshots().own_file(reserved.path);  // keeps the name taken until the end
    fs::path copy = reserved.path;
    copy += ".snapshot" + plugin.extension().string();
    std::error_code ec;
    if (!fs::copy_file(plugin, copy, fs::copy_options::none, ec)) {
        fs::remove(copy, ec);
        return {};
    }
    snapshots().own_file(copy);
    return copy;
}

const NetlistSnapshot* netlist_snapshot(const fs::path& netlist) {
    for (const NetlistSnapshot& n : snapshots().netlists) {
        if (n.original == netlist) return &n;
    }
    return nullptr;
}

class NetlistCopier {
public:
    NetlistCopier(const fs::path& folder, NetlistSnapshot& snapshot) : folder_(folder), snapshot_(snapshot) {}

    // Copies `from` to `to`, each include line pointing at the copy of its
    // file. `from_where` names the include line that led here ("" for the
    // netlist itself).
    void copy(const fs::path& from, const fs::path& to, int depth, const std::string& from_where) {
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            throw std::invalid_argument(fmt::format("{}cannot read '{}'", from_where, paths::text_of_path(from)));
        }
        std::string out;
        std::string line;
        const bool included = depth > 0;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string where = fmt::format("{}:{}", paths::text_of_path(from), number);
            // The netlist's first line is its title, never a command.
            if (!included && number == 1) {
                out += line + "\n";
                continue;
            }
            if (included && starts_control_block(line)) {
                throw std::invalid_argument(fmt::format(
                    "{}{}: an included file holds a block of ngspice commands (.control ... .endc), which can "
                    "start programs and write files; the bench runs the circuit only: remove the block from "
                    "the file, or include a file without it",
                    from_where, where));
            }
            if (instantiates_the_array(line)) array_lines_.push_back(where);
            const std::optional<IncludeLine> include = include_on(line, folder_of(from));
            if (!include) {
                out += line + "\n";
                continue;
            }
            if (include->file.empty()) {
                throw std::invalid_argument(fmt::format(
                    "{}{}: {} names '{}', which is not a file (looked for beside '{}' and in the working folder)",
                    from_where, where, include->directive, include->name, paths::text_of_path(from)));
            }
            if (depth + 1 > kMaxIncludeDepth) {
                throw std::invalid_argument(
                    fmt::format("{}{}: includes nest more than {} deep; does a file include itself?", from_where,
                                where, kMaxIncludeDepth));
            }
            out += include_line(*include, copy_of(*include, depth + 1, where)) + "\n";
        }
        std::ofstream write(to, std::ios::binary | std::ios::trunc);
        write << out;
        write.close();
        if (!write) {
            throw std::invalid_argument(fmt::format("cannot copy '{}' into the private folder '{}'",
                                                    paths::text_of_path(from), paths::text_of_path(folder_)));
        }
    }

    // Where the netlist and its includes instantiate the bench's array.
    const std::vector<std::string>& array_lines() const { return array_lines_; }

private:
    fs::path copy_of(const IncludeLine& include, int depth, const std::string& where) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(include.file, ec);
        if (ec) key = fs::absolute(include.file, ec);
        const std::string text = paths::text_of_path(key);
        if (const auto found = copied_.find(text); found != copied_.end()) return found->second;
        const fs::path to = folder_ / fmt::format("include-{}-{}", copied_.size() + 1,
                                                  paths::text_of_path(include.file.filename()));
        copied_.emplace(text, to);
        snapshot_.includes.push_back({include.file, to});
        copy(include.file, to, depth, "included from " + where + ": ");
        return to;
    }

    fs::path folder_;
    NetlistSnapshot& snapshot_;
    std::map<std::string, fs::path> copied_;
    std::vector<std::string> array_lines_;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

fs::path snapshot_plugin(const fs::path& plugin) {
    for (const CopiedFile& p : snapshots().plugins) {
        if (p.original == plugin) return p.copy;
    }
    fs::path copy = copy_beside(plugin);
    if (copy.empty()) {
        const fs::path folder = private_temporary_folder("mppt_bench-plugin-");
        copy = folder / plugin.filename();
        std::error_code ec;
        if (!fs::copy_file(plugin, copy, fs::copy_options::none, ec)) {
            throw std::invalid_argument(fmt::format("cannot copy the plug-in '{}' into '{}': {}",
                                                    paths::text_of_path(plugin), paths::text_of_path(folder),
                                                    ec.message()));
        }
    }
    snapshots().plugins.push_back({plugin, copy});
    return copy;
}

fs::path snapshot_netlist(const fs::path& netlist) {
    if (const NetlistSnapshot* found = netlist_snapshot(netlist)) return found->copy;
    const fs::path folder = private_temporary_folder("mppt_bench-netlist-");
    NetlistSnapshot snapshot{netlist, folder / netlist.filename(), {}};
    NetlistCopier copier(folder, snapshot);
    copier.copy(netlist, snapshot.copy, 0, "");
    // The figures are the array's only when the circuit holds it once.
    const std::vector<std::string>& arrays = copier.array_lines();
    if (arrays.empty()) {
        throw std::invalid_argument(fmt::format(
            "netlist {}: no line instantiates the bench's array; add one, 'Xpv NODE+ NODE- mppt_array'",
            paths::text_of_path(netlist)));
    }
    if (arrays.size() > 1) {
        std::string lines;
        for (const std::string& at : arrays) lines += (lines.empty() ? "" : ", ") + at;
        throw std::invalid_argument(fmt::format(
            "netlist {}: the bench's array is instantiated {} times ({}); the figures are those of one array: keep "
            "one line 'Xpv NODE+ NODE- mppt_array'",
            paths::text_of_path(netlist), arrays.size(), lines));
    }
    snapshots().netlists.push_back(std::move(snapshot));
    return snapshots().netlists.back().copy;
}

fs::path loaded_path(const fs::path& original) {
    for (const CopiedFile& p : snapshots().plugins) {
        if (p.original == original) return p.copy;
    }
    if (const NetlistSnapshot* n = netlist_snapshot(original)) return n->copy;
    return original;
}

std::vector<CopiedFile> included_files(const fs::path& netlist) {
    const NetlistSnapshot* n = netlist_snapshot(netlist);
    return n != nullptr ? n->includes : std::vector<CopiedFile>{};
}

std::string with_original_names(std::string text) {
    for (const CopiedFile& p : snapshots().plugins) {
        replace_all(text, paths::text_of_path(p.copy), paths::text_of_path(p.original));
    }
    for (const NetlistSnapshot& n : snapshots().netlists) {
        for (const CopiedFile& i : n.includes) {
            replace_all(text, paths::text_of_path(i.copy), paths::text_of_path(i.original));
        }
        replace_all(text, paths::text_of_path(n.copy), paths::text_of_path(n.original));
    }
    return text;
}

}  // namespace mppt::inputs
