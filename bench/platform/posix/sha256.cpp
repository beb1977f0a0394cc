/*
 * Computes SHA-256 through OpenSSL's EVP digest interface: the constructor allocates and
 * initialises a context, update feeds it bytes, and finish writes the 32-byte digest, throwing
 * std::runtime_error whenever OpenSSL reports a failure.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace mppt::platform {

namespace {

EVP_MD_CTX* context(void* state) { return static_cast<EVP_MD_CTX*>(state); }

}  // namespace

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
    if (state_ == nullptr || EVP_DigestInit_ex(context(state_), EVP_sha256(), nullptr) != 1) {
        // EVP_MD_CTX_free accepts null, so this also covers a failed allocation; the destructor
        // does not run after a constructor throws.
        EVP_MD_CTX_free(context(state_));
        throw std::runtime_error("cannot set up SHA-256 (OpenSSL)");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context(state_)); }

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context(state_), data, size) != 1)
        throw std::runtime_error("cannot compute SHA-256 (OpenSSL)");
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context(state_), digest.data(), &size) != 1 || size != digest.size()) {
        throw std::runtime_error("cannot compute SHA-256 (OpenSSL)");
    }
    return digest;
}

}  // namespace mppt::platform
