// Failures travel as values: one message for the user, the error it wraps
// (if any), and whether a request body went over its size limit somewhere
// down the chain, so that the reply can word that case itself.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tarvelo {

struct error {
    std::string message;                  // the whole text, wrapped causes included
    std::shared_ptr<const error> cause;   // the error this one wraps, if any
    std::string detail;                   // the technical cause the message leaves out, for the log only

    error() = default;
    explicit error(std::string msg) : message(std::move(msg)) {}

    // Wraps cause: the text becomes before + cause + after, and the cause
    // can still be found through it.
    static error wrap(std::string before, const error& cause, std::string after = "");

    // A request body that went over limit bytes.
    static error tooLarge(int64_t limit);

    // The limit of the size failure this error is or wraps at any depth.
    std::optional<int64_t> bodyLimit() const;

    const std::string& text() const { return message; }

private:
    std::optional<int64_t> limit_;
};

// A result or the error that stopped it. Dropping one unread is almost
// always a lost failure, so the compiler is asked to say so.
template <class T = void>
class [[nodiscard]] outcome : public std::expected<T, error> {
public:
    using std::expected<T, error>::expected;
    using std::expected<T, error>::operator=;

    // So that a failure passed on reads `return e;`, like a value.
    outcome(error e) : std::expected<T, error>(std::unexpect, std::move(e)) {}
};

// The system's text for an errno value, in lower case as messages begin:
// "no space left on device".
error sysError(int err);

inline std::unexpected<error> fail(error e) { return std::unexpected<error>(std::move(e)); }
inline std::unexpected<error> fail(std::string msg) { return std::unexpected<error>(error(std::move(msg))); }

} // namespace tarvelo
