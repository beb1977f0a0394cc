#include "platform/sha256.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include <stdexcept>
#include <string>

namespace mppt::platform {

namespace {

struct State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

[[noreturn]] void fail(const char* what, NTSTATUS status) {
    throw std::runtime_error(std::string("cannot compute SHA-256 (Windows cryptography, ") + what + " status " +
                             std::to_string(static_cast<unsigned long>(status)) + ")");
}

}  // namespace

Sha256::Sha256() {
    auto* s = new State;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&s->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status >= 0) status = BCryptCreateHash(s->algorithm, &s->hash, nullptr, 0, nullptr, 0, 0);
    if (status < 0) {
        if (s->algorithm != nullptr) BCryptCloseAlgorithmProvider(s->algorithm, 0);
        delete s;
        fail("setting up", status);
    }
    state_ = s;
}

Sha256::~Sha256() {
    auto* s = static_cast<State*>(state_);
    BCryptDestroyHash(s->hash);
    BCryptCloseAlgorithmProvider(s->algorithm, 0);
    delete s;
}

void Sha256::update(const void* data, std::size_t size) {
    auto* s = static_cast<State*>(state_);
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));  // bcrypt does not write through it
    while (size > 0) {
        const ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        const NTSTATUS status = BCryptHashData(s->hash, bytes, chunk, 0);
        if (status < 0) fail("hashing", status);
        bytes += chunk;
        size -= chunk;
    }
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    const NTSTATUS status =
        BCryptFinishHash(static_cast<State*>(state_)->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (status < 0) fail("finishing", status);
    return digest;
}

}  // namespace mppt::platform
