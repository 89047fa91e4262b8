// Failures as values: an error carries its outermost message and the chain of causes beneath it.
// Its messages reach the page, the terminal and standard error, and often quote names from
// downloaded documents and archives: control characters in them are kept escaped ("\u001b").
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/control_characters.hpp"

namespace vantora {

class Error {
public:
    explicit Error(std::string_view message) { chain_.push_back(escape_control_characters(message)); }

    // Wraps this error in an outer context message (the new outermost message).
    [[nodiscard]] Error context(std::string outer) && {
        chain_.insert(chain_.begin(), escape_control_characters(outer));
        return std::move(*this);
    }
    [[nodiscard]] Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

    // What the page sees: the last context added, without its causes.
    [[nodiscard]] const std::string& outermost() const { return chain_.front(); }
    // What the self-test prints: outermost first, each cause inward, joined by ": ".
    [[nodiscard]] std::string chain_text() const {
        std::string out;
        for (const auto& message : chain_) {
            if (!out.empty()) out += ": ";
            out += message;
        }
        return out;
    }
    [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

private:
    std::vector<std::string> chain_;  // outermost first
};

template <class T>
using Result = std::expected<T, Error>;

// A failure with a formatted message, ready to return from a function giving Result<T>.
template <class... Args>
[[nodiscard]] std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

// Adds an outer context message to a failed result; passes a success through.
template <class T>
[[nodiscard]] Result<T> with_context(Result<T> result, std::string outer) {
    if (!result) return std::unexpected(std::move(result.error()).context(std::move(outer)));
    return result;
}

}  // namespace vantora
