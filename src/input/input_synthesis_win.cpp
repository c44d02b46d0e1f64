/*
 * Delivers input records to Windows. send() converts each record with to_input and injects the
 * whole batch through one SendInput call. The sink keeps no state between calls, and this
 * system_input_sink takes the place of the one built without _WIN32.
 */
#include <windows.h>

#include <array>
#include <vector>

#include "core/precise_sleep.h"
#include "input/input_synthesis.h"

namespace tav {

namespace {

INPUT to_input(const InputRecord& record) {
    INPUT in{};
    if (const auto* k = std::get_if<KeyboardRecord>(&record)) {
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = k->vk;
        in.ki.wScan = k->scan;
        in.ki.dwFlags = k->flags;
        // Lets is_own_input recognise the event when it comes back to the program's window.
        in.ki.dwExtraInfo = kOwnInputMark;
    } else {
        const auto& m = std::get<MouseRecord>(record);
        in.type = INPUT_MOUSE;
        in.mi.dx = m.dx;
        in.mi.dy = m.dy;
        // The cast keeps the bits of a negative wheel amount: -120 becomes 0xFFFFFF88, which
        // Windows reads as signed.
        in.mi.mouseData = static_cast<DWORD>(m.data);
        in.mi.dwFlags = m.flags;
        in.mi.dwExtraInfo = kOwnInputMark;
    }
    return in;
}

class SendInputSink final : public InputSink {
  public:
    void send(std::span<const InputRecord> records) override {
        // Up to eight records need no heap allocation; a surrogate-pair tap takes four.
        std::array<INPUT, 8> small{};
        if (records.size() <= small.size()) {
            for (std::size_t i = 0; i < records.size(); ++i) small[i] = to_input(records[i]);
            SendInput(static_cast<UINT>(records.size()), small.data(), sizeof(INPUT));
            return;
        }
        std::vector<INPUT> inputs;
        inputs.reserve(records.size());
        for (const auto& r : records) inputs.push_back(to_input(r));
        // One call for the batch, because SendInput keeps other input from being interspersed
        // among its events.
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    VirtualScreen virtual_screen() const override {
        return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                             GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }

    void sleep(std::chrono::nanoseconds duration) override { precise_sleep(duration); }
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

InputSink& system_input_sink() {
    static SendInputSink sink;
    return sink;
}

}  // namespace tav
