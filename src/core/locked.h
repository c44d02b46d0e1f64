#pragma once
// A value that lives inside its mutex: the only way to reach it is through a
// guard that holds the lock. Any thread; the lock is not re-entrant, so code
// that already holds a guard passes the value on instead of locking again.
#include <mutex>
#include <optional>
#include <utility>

namespace tav {

template <class T>
class Locked {
  public:
    class Guard {
      public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class Locked;
        Guard(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}

        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    template <class... Args>
    explicit Locked(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit Locked(T value) : value_(std::move(value)) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    [[nodiscard]] Guard lock() { return Guard(std::unique_lock(mutex_), &value_); }

    // None when another thread holds the lock right now.
    [[nodiscard]] std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(std::move(lock), &value_);
    }

  private:
    std::mutex mutex_;
    T value_;
};

}  // namespace tav
