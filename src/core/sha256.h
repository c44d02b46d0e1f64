#pragma once
// SHA-256 over data that arrives in pieces: BCrypt on Windows, a portable digest in
// the platform-free build. Any thread; one object per digest.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tav {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string finish_hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tav
