// DPAPI: the token is sealed for the current user on this PC.
#include <windows.h>
// wincrypt.h needs the types of windows.h.
#include <wincrypt.h>

#include "state/token_protect.h"

namespace tav {

namespace {

// Owns a buffer that DPAPI allocated, which must be released with LocalFree. Copying is disabled
// because two owners would free it twice.
class LocalMemory {
  public:
    explicit LocalMemory(BYTE* p) : p_(p) {}
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() {
        if (p_ != nullptr) {
            LocalFree(p_);
        }
    }

  private:
    BYTE* p_;
};

class Dpapi final : public TokenProtector {
  public:
    std::optional<std::vector<std::uint8_t>> protect(std::string_view plain) override {
        // DATA_BLOB has no const form, hence the cast; the blob serves as input only.
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB out{};
        // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing a prompt. On failure
        // nothing is owned yet, so the early return has nothing to free.
        if (!CryptProtectData(&in, L"tavrune", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        LocalMemory owned(out.pbData);
        return std::vector<std::uint8_t>(out.pbData, out.pbData + out.cbData);
    }

    std::optional<std::string> unprotect(std::span<const std::uint8_t> sealed) override {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        LocalMemory owned(out.pbData);
        std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // Wipes the plain token before LocalFree hands the memory back; `owned` is destroyed only
        // after this line. SecureZeroMemory is used because a plain memset before a free may be
        // optimized away.
        SecureZeroMemory(out.pbData, out.cbData);
        return plain;
    }
};

}  // namespace

std::unique_ptr<TokenProtector> make_platform_token_protector() {
    return std::make_unique<Dpapi>();
}

}  // namespace tav
