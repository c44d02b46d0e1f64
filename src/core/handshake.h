#pragma once
// One-shot hand-shakes between a starting thread and the thread it started:
// the new thread reports one value (its thread id, its start result) and the
// starter waits for it, or learns that the thread ended without reporting.
// Any thread.
#include <optional>
#include <utility>
#include <variant>

#include "core/channel.h"

namespace tav {

template <class T>
class HandshakeSender {
  public:
    HandshakeSender() = default;
    explicit HandshakeSender(Sender<T> tx) : tx_(std::move(tx)) {}

    // Reports the value and gives up the sender; false when the starter is no
    // longer waiting. A second call reports nothing.
    bool send(T value) {
        if (!tx_) return false;
        const bool sent = tx_.try_send(std::move(value));
        tx_.reset();
        return sent;
    }

    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(tx_); }

  private:
    Sender<T> tx_;
};

template <class T>
class HandshakeReceiver {
  public:
    HandshakeReceiver() = default;
    explicit HandshakeReceiver(Receiver<T> rx) : rx_(std::move(rx)) {}

    // Waits without a time limit: the value, or none when the sender was
    // dropped unsent (the other thread ended or gave up).
    std::optional<T> wait() {
        auto got = rx_.recv();
        rx_.close();
        if (!got) return std::nullopt;
        return std::move(*got);
    }

    enum class Pending { Waiting };
    // Without waiting: the value (or none when the sender was dropped unsent) once the other thread
    // answered; Pending::Waiting while it has not yet.
    std::variant<Pending, std::optional<T>> try_wait() {
        auto got = rx_.try_recv();
        if (!got && got.error() == RecvError::Empty) return Pending::Waiting;
        rx_.close();
        if (!got) return std::optional<T>{};
        return std::optional<T>(std::move(*got));
    }

  private:
    Receiver<T> rx_;
};

template <class T>
std::pair<HandshakeSender<T>, HandshakeReceiver<T>> make_handshake() {
    auto [tx, rx] = make_bounded_channel<T>(1);
    return {HandshakeSender<T>(std::move(tx)), HandshakeReceiver<T>(std::move(rx))};
}

}  // namespace tav
