/*
 * A DesktopTemp owns its folder from construction to destruction and joins UTF-8 names onto it,
 * while the two functions work in binary mode so that line endings stay as given.
 */
#pragma once
// Helpers for the desktop integration tests: a temporary folder with a Korean name
// and whole-file reads and writes.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "core/path.h"

namespace tav::test {

class DesktopTemp {
  public:
    DesktopTemp() {
        // The counter separates folders within one process and the random number separates
        // processes.
        static std::atomic<int> counter{0};
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                path_from_utf8("tavrune 바탕 시험 " + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    // A copy would delete the same folder a second time, or while the other is in use.
    DesktopTemp(const DesktopTemp&) = delete;
    DesktopTemp& operator=(const DesktopTemp&) = delete;
    ~DesktopTemp() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return path_ / path_from_utf8(name);
    }

  private:
    std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tav::test
