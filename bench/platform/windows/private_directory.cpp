#include "platform/private_directory.hpp"

#include <windows.h>

#include <random>

namespace mppt::platform {

std::filesystem::path make_private_directory(const std::filesystem::path& base, const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int k = 0; k < 8; ++k) name += kLetters[entropy() % (sizeof kLetters - 1)];
        const std::filesystem::path dir = base / name;
        if (CreateDirectoryW(dir.c_str(), nullptr) != 0) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace mppt::platform
