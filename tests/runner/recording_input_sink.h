#pragma once
// An InputSink for tests: keeps every SendInput call (its records and the
// virtual time it was made at) and sleeps in virtual time only.
#include <chrono>
#include <functional>
#include <vector>

#include "input/input_synthesis.h"

namespace tav::testing {

class RecordingInputSink final : public InputSink {
  public:
    struct Call {
        std::vector<InputRecord> records;
        std::chrono::nanoseconds at{};
    };

    void send(std::span<const InputRecord> records) override {
        calls.push_back({{records.begin(), records.end()}, elapsed});
    }
    VirtualScreen virtual_screen() const override { return screen; }
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point(elapsed);
    }
    void sleep(std::chrono::nanoseconds duration) override {
        if (duration <= std::chrono::nanoseconds::zero()) return;
        ++sleeps;
        elapsed += duration;
        if (on_sleep) on_sleep(*this);
    }

    // Every record of every call, in order.
    [[nodiscard]] std::vector<InputRecord> records() const {
        std::vector<InputRecord> all;
        for (const auto& c : calls) all.insert(all.end(), c.records.begin(), c.records.end());
        return all;
    }

    std::vector<Call> calls;
    VirtualScreen screen{0, 0, 1920, 1080};
    std::chrono::nanoseconds elapsed{};  // virtual time since the start
    int sleeps = 0;
    std::function<void(RecordingInputSink&)> on_sleep;  // runs after each sleep
};

}  // namespace tav::testing
