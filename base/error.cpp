/*
 * Builds errors and searches their chains: wrap joins the texts and keeps a copy of the cause,
 * which bodyLimit later follows.
 */
#include "base/error.h"

#include <cctype>
#include <cstring>

namespace tarvelo {

error error::wrap(std::string before, const error& cause, std::string after) {
    error e(std::move(before) + cause.message + std::move(after));
    e.cause = std::make_shared<const error>(cause);
    return e;
}

error error::tooLarge(int64_t limit) {
    error e("http: request body too large");
    e.limit_ = limit;
    return e;
}

std::optional<int64_t> error::bodyLimit() const {
    // wrap doesn't copy limit_ to the outer error, so the walk starts at this one and goes down
    // through the causes; the outermost limit found wins.
    for (const error* e = this; e; e = e->cause.get())
        if (e->limit_) return e->limit_;
    return std::nullopt;
}

error sysError(int err) {
    std::string text = std::strerror(err);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return error(text);
}

} // namespace tarvelo
