/*
 * Carries out the update swap with Win32 calls and supplies the entry point that locates the
 * running executable. File and process failures become text straight after the failing call, since
 * a later call may overwrite the thread's last-error code. Waiting for the previous process is a
 * separate call; the swap does not wait by itself.
 */
#include <windows.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/exe_path_win.h"
#include "core/path.h"
#include "core/win_util_win.h"
#include "log/run_log.h"
#include "startup/relaunch.h"
#include "startup/update_swap.h"

namespace tav::startup {

namespace {

constexpr DWORD kWaitPidMs = 15000;

std::unexpected<std::string> last_error() {
    return std::unexpected(system_error_text(GetLastError()));
}

class Win32SwapSystem final : public SwapSystem {
  public:
    explicit Win32SwapSystem(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

    bool exists(const std::filesystem::path& path) override {
        // A folder has attributes too and counts as existing, while a lookup that fails for
        // whatever reason counts as absent.
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::expected<std::string, std::string> read(const std::filesystem::path& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::unexpected(system_error_text(GetLastError()));
        std::ostringstream bytes;
        // For an empty file this sets the fail bit on the output stream, not on the input, so the
        // result is an empty text and not an error.
        bytes << in.rdbuf();
        if (in.bad()) return std::unexpected(system_error_text(GetLastError()));
        return bytes.str();
    }
    std::expected<void, std::string> remove(const std::filesystem::path& path) override {
        if (!DeleteFileW(path.c_str())) return last_error();
        return {};
    }
    std::expected<void, std::string> rename(const std::filesystem::path& from,
                                            const std::filesystem::path& to) override {
        // With no flags the move fails if the target exists and does not copy across volumes. The
        // swap relies on the target name having been cleared beforehand.
        if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_error();
        return {};
    }
    std::expected<void, std::string> start(const std::filesystem::path& exe,
                                           const std::vector<std::string>& args) override {
        // CreateProcessW may write into the command-line buffer, so it gets a modifiable string of
        // its own.
        std::wstring line = to_wide(command_line(path_to_utf8(exe), args));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        // No handles are inherited; the null environment and folder give the child this process's
        // own.
        if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi)) {
            return last_error();
        }
        // Both handles belong to the caller and would leak if kept. Closing them does not end the
        // new process.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return {};
    }
    void log(std::string_view message) override { log_update_event(data_dir_, message); }

  private:
    std::filesystem::path data_dir_;
};

}  // namespace

void wait_for_old_process(const std::vector<std::string>& args) {
    const auto pid = wait_pid_argument(args);
    if (!pid) return;
    // Waiting needs no right beyond SYNCHRONIZE. If the process cannot be opened, for instance
    // because it has already gone, there is nothing to wait on.
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, *pid));
    if (!process.valid()) return;
    // The result is not looked at: start-up goes on alike after an exit and after the time-out.
    WaitForSingleObject(process.get(), kWaitPidMs);
}

std::unique_ptr<SwapSystem> make_system_swap(const std::filesystem::path& data_dir) {
    return std::make_unique<Win32SwapSystem>(data_dir);
}

bool apply_pending_update(const std::vector<std::string>& args) {
    const auto exe = running_executable_path();
    if (!exe) return false;
    const std::filesystem::path path = path_from_utf8(*exe);
    // The log goes beside the executable. With "." as the folder, the call below returns at its
    // first check, since that path has no parent.
    Win32SwapSystem system(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    return apply_pending_update(system, path, args);
}

}  // namespace tav::startup
