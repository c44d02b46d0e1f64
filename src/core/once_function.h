#pragma once
// A boxed function that can be called once: UI jobs, question continuations
// and thread bodies own what they captured and give it up when they run.
// Any thread; the box itself is not shared.
#include <functional>
#include <type_traits>
#include <utility>

namespace tav {

template <class Signature>
class OnceFunction;

template <class R, class... Args>
class OnceFunction<R(Args...)> {
  public:
    OnceFunction() = default;

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, OnceFunction> && std::is_invocable_r_v<R, F&, Args...>)
        OnceFunction(F&& f)  // NOLINT(google-explicit-constructor): a lambda is the usual argument
        : fn_(std::forward<F>(f)) {}

    OnceFunction(OnceFunction&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
    OnceFunction& operator=(OnceFunction&& other) noexcept {
        fn_ = std::exchange(other.fn_, nullptr);
        return *this;
    }
    OnceFunction(const OnceFunction&) = delete;
    OnceFunction& operator=(const OnceFunction&) = delete;

    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(fn_); }

    // Runs the function and leaves the box empty; the captures are destroyed
    // when the call returns. Calling an empty box is a programming error.
    R operator()(Args... args) && {
        auto fn = std::exchange(fn_, nullptr);
        return fn(std::forward<Args>(args)...);
    }

  private:
    std::move_only_function<R(Args...)> fn_;
};

}  // namespace tav
