// Requests as the HTTP edge hands them to the server, without a socket:
// from 127.0.0.1:8080, the body handed over in small blocks.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "server/request.h"

using namespace tarvelo;

constexpr int testPort = 8080;

inline request makeRequest(std::string method, std::string path, fieldList headers = {}, std::string body = "") {
    request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = std::move(headers);
    r.headers.emplace_back("Host", "127.0.0.1:" + std::to_string(testPort));
    r.headers.emplace_back("Content-Length", std::to_string(body.size()));
    r.port = testPort;
    r.reader = [body = std::make_shared<std::string>(std::move(body))](const auto& take) {
        for (size_t at = 0; at < body->size(); at += 1000) take(body->data() + at, std::min<size_t>(1000, body->size() - at));
        return true;
    };
    return r;
}
