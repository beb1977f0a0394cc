#include "report/file_sha256.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "paths/path_text.hpp"
#include "platform/sha256.hpp"

namespace mppt::report {

namespace {

std::string hex_of(const unsigned char* digest, unsigned int size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int k = 0; k < size; ++k) {
        hex += kHex[digest[k] >> 4];
        hex += kHex[digest[k] & 15];
    }
    return hex;
}

}  // namespace

std::string bytes_sha256(const void* data, std::size_t size) {
    platform::Sha256 hash;
    hash.update(data, size);
    const auto digest = hash.finish();
    return hex_of(digest.data(), static_cast<unsigned int>(digest.size()));
}

std::string file_sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read '" + paths::text_of_path(file) + "': " + std::strerror(errno));
    platform::Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw std::runtime_error("cannot read '" + paths::text_of_path(file) + "' to the end");
    const auto digest = hash.finish();
    return hex_of(digest.data(), static_cast<unsigned int>(digest.size()));
}

}  // namespace mppt::report
