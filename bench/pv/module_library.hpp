#pragma once

// The CEC module library shipped with the bench (bench/pv/data, see its
// README): 16,830 modules with their datasheet figures and the six fitted
// parameters of the CEC model.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pv/library_module.hpp"

namespace mppt::pv {

// A fault in the library file, as "FILE:LINE: problem".
class ModuleLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleLibrary {
public:
    // Reads the gzip'd (or plain) CSV file; throws ModuleLibraryError.
    static ModuleLibrary load(const std::filesystem::path& path);
    // The library built into the bench (its path is fixed at build time).
    static const ModuleLibrary& shipped();

    explicit ModuleLibrary(std::vector<LibraryModule> modules) : modules_(std::move(modules)) {}

    const std::vector<LibraryModule>& modules() const { return modules_; }

    // The module of exactly this name, letter case aside; nullptr if none.
    const LibraryModule* find(std::string_view name) const;

    // The module of this name, or std::invalid_argument saying that there is
    // none, with the closest names as suggestions.
    const LibraryModule& at(std::string_view name) const;

    // Modules whose name contains every word of `search` (letter case aside),
    // in library order.
    std::vector<const LibraryModule*> search(std::string_view search) const;

    // Up to `count` names closest to `name` by edit distance, nearest first.
    std::vector<std::string> suggestions(std::string_view name, std::size_t count) const;

private:
    std::vector<LibraryModule> modules_;
};

}  // namespace mppt::pv
