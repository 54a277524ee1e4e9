#include "server/reply.h"

#include "base/text.h"
#include "server/requestlog.h"

std::string jsonText(const nlohmann::ordered_json& v) {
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
            i += 2;
        } else out += c;
    }
    return out;
}

void jsonOut(httplib::Response& w, const nlohmann::ordered_json& v) {
    w.status = 200;
    w.set_content(jsonText(v) + "\n", "application/json");
}

void jsonErr(httplib::Response& w, const error& e) {
    std::string msg = e.text();
    if (auto limit = e.bodyLimit())
        msg = "these files are too large to convert in one go (limit " + human(*limit) + "). Try fewer or smaller files";
    noteFailure(msg);
    nlohmann::ordered_json body;
    body["error"] = msg;
    w.status = 400;
    w.set_content(jsonText(body) + "\n", "application/json");
}
