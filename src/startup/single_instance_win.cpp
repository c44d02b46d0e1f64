#include <windows.h>

#include <string>

#include "startup/single_instance.h"

namespace tav::startup {

bool check_single_instance() {
    const std::wstring name(kSingleInstanceMutex);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    // Read before anything else can change it.
    const DWORD error = GetLastError();
    if (mutex == nullptr || error != ERROR_ALREADY_EXISTS) {
        // Held, never closed: the mutex marks this process until it ends.
        return true;
    }
    CloseHandle(mutex);
    return false;
}

bool check_single_instance_once() {
    static const bool first = check_single_instance();
    return first;
}

namespace {

// The running copy's end is the moment its mutex is abandoned (or gone): this
// process then holds it, as the first instance would, until it ends.
class MutexRunningCopy final : public RunningCopy {
  public:
    MutexRunningCopy() : mutex_(CreateMutexW(nullptr, FALSE, std::wstring(kSingleInstanceMutex).c_str())) {}
    MutexRunningCopy(const MutexRunningCopy&) = delete;
    MutexRunningCopy& operator=(const MutexRunningCopy&) = delete;
    // Once owned, the handle is never closed: the mutex marks this process until it ends.
    ~MutexRunningCopy() override {
        if (mutex_ != nullptr && !owned_) CloseHandle(mutex_);
    }

    bool wait_for_end(std::chrono::milliseconds step) override {
        // Without a mutex there is no way to tell; the start goes on as the first
        // instance would when no mutex can be made.
        if (mutex_ == nullptr) return true;
        const DWORD waited = WaitForSingleObject(mutex_, static_cast<DWORD>(step.count()));
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        return owned_;
    }

  private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

}  // namespace

HandOverResult hand_over(const std::filesystem::path& data_dir, const std::optional<std::string>& link_code,
                         const std::optional<std::filesystem::path>& macro_file) {
    MutexRunningCopy copy;
    return hand_over(data_dir, link_code, macro_file, copy, GetCurrentProcessId(),
                     std::chrono::system_clock::now());
}

}  // namespace tav::startup
