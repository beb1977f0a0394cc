#include "loop/private_plugin.hpp"

#include <atomic>
#include <string>
#include <system_error>

#include "paths/path_text.hpp"
#include "platform/private_directory.hpp"

namespace mppt::bench {

namespace {

// Removes the private directory and whatever is in it when it goes out of scope.
class PrivateDirectory {
public:
    explicit PrivateDirectory(const std::filesystem::path& base) {
        try {
            path_ = platform::make_private_directory(base, "mppt_bench_");
        } catch (const std::system_error& e) {
            throw host::PluginError("cannot create a private directory for the plug-in copy in '" +
                                    paths::text_of_path(base) + "': " + e.code().message() +
                                    "; set TMPDIR to a writable directory");
        }
    }
    ~PrivateDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

namespace {

// Set once, before any run, by a process that does one run only.
std::atomic<bool> in_place{false};
std::atomic<PrivatePlugin::Watch> watch_calls{nullptr};

}  // namespace

void PrivatePlugin::load_plugins_in_place(Watch watch) {
    watch_calls = watch;
    in_place = true;
}

PrivatePlugin::PrivatePlugin(const std::filesystem::path& plugin)
    : library_(in_place ? host::PluginLibrary(plugin) : load_copy(plugin)), simuser_(library_.simuser()) {
    if (const Watch watch = watch_calls.load()) simuser_ = watch(simuser_);
}

namespace {

std::filesystem::path temporary_directory() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : base;
}

// Loads a copy of `plugin` made in a fresh private directory under `base`.
host::PluginLibrary load_copy_in(const std::filesystem::path& plugin, const std::filesystem::path& base) {
    PrivateDirectory dir(base);
    const std::filesystem::path copy = dir.path() / plugin.filename();
    std::error_code ec;
    std::filesystem::copy_file(plugin, copy, ec);
    if (ec) {
        throw host::PluginError("cannot copy plug-in '" + paths::text_of_path(plugin) + "' to '" +
                                paths::text_of_path(copy) + "': " + ec.message() + "; check that the file is readable");
    }
    try {
        return host::PluginLibrary(copy);
    } catch (const host::PluginError& e) {
        // Name the user's file, not the private copy, in the message.
        std::string what = e.what();
        const std::string copy_name = paths::text_of_path(copy);
        const std::string plugin_name = paths::text_of_path(plugin);
        for (std::size_t at = what.find(copy_name); at != std::string::npos; at = what.find(copy_name, at)) {
            what.replace(at, copy_name.size(), plugin_name);
            at += plugin_name.size();
        }
        throw host::PluginError(what);
    }
}

}  // namespace

host::PluginLibrary PrivatePlugin::load_copy(const std::filesystem::path& plugin) {
    std::error_code ec;
    // Let the loader report a missing file or a directory under the user's own name.
    if (!std::filesystem::is_regular_file(plugin, ec)) return host::PluginLibrary(plugin);
    try {
        return load_copy_in(plugin, temporary_directory());
    } catch (const host::PluginError& first) {
        // A temporary directory mounted without execute permission refuses
        // to map any library. The plug-in's own directory evidently can, so
        // try a private directory beside it before giving up.
        const std::filesystem::path beside = std::filesystem::absolute(plugin, ec).parent_path();
        if (ec || beside == temporary_directory()) throw;
        try {
            return load_copy_in(plugin, beside);
        } catch (const host::PluginError&) {
            throw first;
        }
    }
}

}  // namespace mppt::bench
