#pragma once

// SHA-256 from the system's cryptography: OpenSSL's libcrypto on POSIX,
// the Cryptography API: Next Generation (bcrypt) on Windows, where Debian
// has no MinGW build of OpenSSL.

#include <array>
#include <cstddef>

namespace mppt::platform {

class Sha256 {
public:
    Sha256();  // throws std::runtime_error when the system cannot hash
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given to update(); call once.
    std::array<unsigned char, 32> finish();

private:
    void* state_ = nullptr;
};

}  // namespace mppt::platform
