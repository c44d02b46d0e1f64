#pragma once
// Lambdas combined into one visitor for std::visit over a message variant.
namespace tav {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace tav
