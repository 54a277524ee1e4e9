/*
 * Turns a tool's outcome into a JSON reply: answer picks the status and the value, send adds the
 * line end, and jsonText makes the escaped text.
 */
#include "server/reply.h"

#include "base/text.h"

namespace tarvelo {

std::string jsonText(const nlohmann::ordered_json& v) {
    // Invalid UTF-8 becomes U+FFFD here; the default error handler would throw instead.
    std::string raw = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the last two bytes of the three-byte character; the loop's own step passes the
            // first.
            i += 2;
        } else out += c;
    }
    return out;
}

namespace {

void send(response& w, int status, const nlohmann::ordered_json& v) {
    w.send(status, jsonText(v) + "\n", "application/json");
}

} // namespace

void answer(response& w, const outcome<reply>& out) {
    if (out) return send(w, 200, *out);
    std::string msg = out.error().text();
    if (auto limit = out.error().bodyLimit())
        msg = "these files are too large to convert in one go (limit " + human(*limit) + "). Try fewer or smaller files";
    // The detail goes into the log note alone; the client gets msg without it.
    w.note = out.error().detail.empty() ? msg : msg + " [" + out.error().detail + "]";
    send(w, 400, {{"error", msg}});
}

} // namespace tarvelo
