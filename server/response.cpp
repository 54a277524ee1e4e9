/*
 * Fills in a reply's status, body and headers, replacing a header whatever the case of its name.
 */
#include "server/response.h"

#include <strings.h>

#include <algorithm>

namespace tarvelo {

void response::send(int code, std::string body, const std::string& type) {
    status = code;
    text = std::move(body);
    // body() prefers stored, so it must be cleared for text to be used.
    stored = {};
    set("Content-Type", type);
}

void response::set(const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](const auto& h) { return ::strcasecmp(h.first.c_str(), name.c_str()) == 0; });
    headers.emplace_back(name, value);
}

} // namespace tarvelo
