// Routing: a handler on exactly one path, the token guard in front of the
// API handlers, and the Host check and reply headers around them all.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "server/reply.h"
#include "server/request.h"
#include "server/response.h"

namespace tarvelo {

// An API handler: reads the request and answers with a value, which the
// token guard writes as the reply.
using tool = std::function<outcome<reply>(const request&)>;

// Writes the reply to a request.
using handler = std::function<void(const request&, response&)>;

class mux {
public:
    // h answers this exact path, for every method.
    void route(const std::string& path, handler h);
    // h answers every path no route takes. These are answered from the head
    // alone: a body is never read, and the connection ends after the reply
    // when one was announced.
    void rest(handler h);

    // Answers r into w: a foreign Host is refused and its connection
    // closed, a method we don't serve is a bad request, the rest goes to
    // its handler. A body the handler left unread is drained. Every reply
    // gets the guard's headers and is logged.
    void serve(const request& r, response& w) const;

private:
    void dispatch(const request& r, response& w) const;

    std::unordered_map<std::string, handler> routes_;
    handler rest_;
};

// The token guard: refuses calls without the access token in "X-Token",
// writes the tool's answer as the reply and turns an unexpected fault into
// an error reply.
handler auth(tool t);

// Runs fn once, on the first request that carries the access token: by
// then the page has loaded. For what must last only until it has.
void whenPageOpens(std::function<void()> fn);

} // namespace tarvelo
