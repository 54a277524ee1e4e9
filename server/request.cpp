/*
 * Looks up a request's fields and reads its body at most once. body and drain both go through
 * stream, which marks the request consumed, so whichever runs first gets the bytes and a later
 * call gets a count of 0 without an error.
 */
#include "server/request.h"

#include <strings.h>

#include <optional>

namespace tarvelo {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The views need not end in a null byte, so the comparison is bounded by their equal length.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return "";
}

size_t request::headerCount(std::string_view name) const {
    size_t n = 0;
    for (const auto& h : headers) n += sameName(h.first, name);
    return n;
}

std::string request::param(std::string_view name) const {
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return "";
}

bool request::announcesBody() const {
    if (hasHeader("Transfer-Encoding")) return true;
    return hasHeader("Content-Length") && header("Content-Length") != "0";
}

outcome<int64_t> request::stream(int64_t limit, const std::function<outcome<>(const char*, size_t)>& sink) const {
    if (!reader || consumed) return 0;
    consumed = true;
    int64_t total = 0;
    std::optional<error> failure;
    bool ok = reader([&](const char* data, size_t n) {
        total += static_cast<int64_t>(n);
        if (failure) return;  // drain what is left
        // The block that crosses the limit is dropped whole: with a limit of 10, blocks of 6 and 6
        // bytes give the sink only the first 6.
        if (total > limit) {
            failure = error::tooLarge(limit);
            return;
        }
        if (auto r = sink(data, n); !r) failure = r.error();
    });
    if (failure) return fail(*failure);
    if (!ok) return fail("unexpected EOF");
    return total;
}

outcome<std::string> request::body(int64_t limit) const {
    std::string out;
    auto r = stream(limit, [&](const char* d, size_t n) -> outcome<> {
        out.append(d, n);
        return {};
    });
    if (!r) return fail(r.error());
    return out;
}

void request::drain() const {
    (void)stream(INT64_MAX, [](const char*, size_t) -> outcome<> { return {}; });
}

} // namespace tarvelo
