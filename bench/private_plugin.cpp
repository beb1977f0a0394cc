#include "bench/private_plugin.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace mppt::bench {

namespace {

// Removes the private directory and whatever is in it when it goes out of scope.
class PrivateDirectory {
public:
    PrivateDirectory() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string templ = (base / "mppt_bench_XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            throw host::PluginError("cannot create a private directory for the plug-in copy in '" +
                                    base.string() + "': " + std::strerror(errno) +
                                    "; set TMPDIR to a writable directory");
        }
        path_ = templ;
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

PrivatePlugin::PrivatePlugin(const std::filesystem::path& plugin) : library_(load_copy(plugin)) {}

host::PluginLibrary PrivatePlugin::load_copy(const std::filesystem::path& plugin) {
    std::error_code ec;
    // Let the loader report a missing file or a directory under the user's own name.
    if (!std::filesystem::is_regular_file(plugin, ec)) return host::PluginLibrary(plugin);
    PrivateDirectory dir;
    const std::filesystem::path copy = dir.path() / plugin.filename();
    std::filesystem::copy_file(plugin, copy, ec);
    if (ec) {
        throw host::PluginError("cannot copy plug-in '" + plugin.string() + "' to '" + copy.string() +
                                "': " + ec.message() + "; check that the file is readable");
    }
    try {
        return host::PluginLibrary(copy);
    } catch (const host::PluginError& e) {
        // Name the user's file, not the private copy, in the message.
        std::string what = e.what();
        const std::string copy_name = copy.string();
        for (std::size_t at = what.find(copy_name); at != std::string::npos; at = what.find(copy_name, at)) {
            what.replace(at, copy_name.size(), plugin.string());
            at += plugin.string().size();
        }
        throw host::PluginError(what);
    }
}

}  // namespace mppt::bench
