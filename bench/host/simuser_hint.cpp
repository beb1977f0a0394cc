#include "host/simuser_hint.hpp"

#include <algorithm>
#include <cctype>

namespace mppt::host {

namespace {

constexpr std::size_t kNamesShown = 8;
constexpr const char* kDeclaration = "extern \"C\" void simuser(double t, double delt, double* in, double* out)";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The Itanium C++ ABI's names start "_Z", Microsoft's "?".
bool is_mangled(const std::string& name) { return name.starts_with("_Z") || name.starts_with("?"); }

}  // namespace

std::string no_simuser_reason(const std::vector<std::string>& exported) {
    for (const std::string& name : exported) {
        if (lower(name) == "simuser") {
            return "does not export 'simuser' but '" + name +
                   "': the name is case-sensitive; name the function simuser (" + kDeclaration + ")";
        }
    }
    for (const std::string& name : exported) {
        if (is_mangled(name) && lower(name).find("simuser") != std::string::npos) {
            return "does not export 'simuser' but the C++ name '" + name +
                   "': the compiler added the function's argument types to its name; declare it " + kDeclaration +
                   " (extern \"C\" keeps the plain name)";
        }
    }
    std::string listed;
    for (std::size_t k = 0; k < exported.size() && k < kNamesShown; ++k) listed += (k > 0 ? ", " : "") + exported[k];
    if (exported.size() > kNamesShown) listed += ", ... (" + std::to_string(exported.size()) + " names)";
    const std::string exports = exported.empty() ? "it exports no functions" : "it exports " + listed;
    return "does not export 'simuser' (" + exports + "); it is not a controller plug-in: export " + kDeclaration;
}

}  // namespace mppt::host
