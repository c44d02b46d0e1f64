#pragma once
// Errors carried through std::expected: a whole Korean sentence for the user
// and a technical detail for the log. Any thread.
#include <expected>
#include <string>
#include <utility>

namespace tav {

struct Error {
    std::string message;  // shown to the user, Korean
    std::string detail;   // system or parser text, for the log

    // The user's sentence with the detail appended after a blank, as the
    // program shows failures that carry a system error.
    [[nodiscard]] std::string full_text() const {
        if (detail.empty()) return message;
        if (message.empty()) return detail;
        return message + " " + detail;
    }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, std::string detail = {}) {
    return std::unexpected<Error>(Error{std::move(message), std::move(detail)});
}

}  // namespace tav
