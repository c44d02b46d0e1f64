// SHA-256 through BCrypt, the system's own implementation.
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/sha256.h"

namespace tav {

// Holds the BCrypt handles for one digest. A failed step in the constructor leaves ok false and
// the later handles null, so the destructor closes just what was opened.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Working memory that BCrypt uses for the hash; it must stay in place until the hash is
    // destroyed, which the destructor body does before members go.
    std::vector<UCHAR> object;
    // True while the hash can still take data; cleared by a failed update and by finishing.
    bool ok = false;

    State() {
        if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
        DWORD size = 0;
        ULONG got = 0;
        if (BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0) != 0)
            return;
        object.resize(size);
        ok = BCryptCreateHash(algorithm, &hash, object.data(), size, nullptr, 0, 0) == 0;
    }
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    while (state_->ok && !bytes.empty()) {
        // BCrypt takes a 32-bit length, so large input goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three passes.
        const auto take = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        state_->ok = BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), take, 0) == 0;
        bytes.remove_prefix(take);
    }
}

std::string Sha256::finish_hex() {
    // A digest that could not be made never matches a 64-digit text.
    if (!state_->ok) return {};
    std::array<UCHAR, 32> digest{};
    if (BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) return {};
    // From here on update does nothing and a second finish_hex returns an empty string.
    state_->ok = false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const UCHAR b : digest) {
        // High half first: 0xA7 gives "a", then "7".
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace tav
