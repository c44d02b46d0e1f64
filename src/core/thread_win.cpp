#include <process.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/thread.h"
#include "core/win_util_win.h"

namespace tav {

namespace {

// Threads are the system's own, not the C++ library's: winpthreads (behind
// std::thread here) recycles a thread's record when the thread is let go, and a
// thread let go after its body returned but before it has quite ended still
// writes into that record on its way out. A thread started right then was handed
// someone else's state, or none. A handle closed here is the system's alone.
class NativeThreadControl final : public ThreadControl {
  public:
    NativeThreadControl() = default;
    NativeThreadControl(const NativeThreadControl&) = delete;
    NativeThreadControl& operator=(const NativeThreadControl&) = delete;
    ~NativeThreadControl() override { detach(); }

    void join() noexcept override {
        if (handle_ == nullptr) return;
        // A thread that ends by dropping its own last handle must not wait for itself.
        if (id_ != GetCurrentThreadId()) WaitForSingleObject(handle_, INFINITE);
        detach();
    }

    void detach() noexcept override {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

    void adopt(HANDLE handle, DWORD id) noexcept {
        handle_ = handle;
        id_ = id;
    }

  private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

struct ThreadStart {
    std::string name;
    ThreadBody body;
};

unsigned __stdcall thread_entry(void* arg) noexcept {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    if (!start->name.empty()) set_current_thread_name(start->name);
    start->body();
    return 0;
}

class NativeThreadStarter final : public ThreadStarter {
  public:
    Result<std::unique_ptr<ThreadControl>> start(std::string name, ThreadBody body) override {
        try {
            auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
            auto control = std::make_unique<NativeThreadControl>();
            unsigned id = 0;
            // The thread frees its start; handed over before the call so that no
            // owner is left to free it twice.
            ThreadStart* const handed = start.release();
            // _beginthreadex, not CreateThread: the body uses the C runtime.
            const std::uintptr_t handle = _beginthreadex(nullptr, 0, &thread_entry, handed, 0, &id);
            if (handle == 0) {
                start.reset(handed);
                const DWORD code = _doserrno != 0 ? static_cast<DWORD>(_doserrno) : ERROR_NOT_ENOUGH_MEMORY;
                return fail(system_message(code), system_error_text(code));
            }
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime gives the handle as an integer
            control->adopt(reinterpret_cast<HANDLE>(handle), id);
            return control;
        } catch (const std::bad_alloc&) {
            return fail(system_message(ERROR_NOT_ENOUGH_MEMORY), "out of memory");
        } catch (const std::exception& ex) {
            return fail(ex.what());
        }
    }
};

}  // namespace

ThreadStarter& system_thread_starter() {
    static NativeThreadStarter starter;
    return starter;
}

void set_current_thread_name(std::string_view name) noexcept {
    // SetThreadDescription exists from Windows 10 1607 on; older systems keep
    // their threads unnamed.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    if (!set_description) return;
    try {
        set_description(GetCurrentThread(), to_wide(name).c_str());
    } catch (...) {
    }
}

}  // namespace tav
