// What a request is answered with, as the HTTP edge sends it.
#pragma once

#include <string>
#include <string_view>

#include "server/request.h"

namespace tarvelo {

struct response {
    int status = 200;
    fieldList headers;        // besides Content-Length, which the edge sets
    std::string text;         // a body made for this reply...
    std::string_view stored;  // ...or bytes that outlive the server (the page's files)
    bool close = false;       // the connection ends once this reply is out
    std::string note;         // a failure's message, for the request log

    // Replaces the body, its type and the status.
    void send(int code, std::string body, const std::string& type);
    // Sets the header, replacing any of the same name.
    void set(const std::string& name, const std::string& value);
    std::string_view body() const { return stored.data() ? stored : std::string_view(text); }
};

} // namespace tarvelo
