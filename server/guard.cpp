#include "server/guard.h"

#include "server/httpserver.h"

namespace {

const std::pair<const char*, const char*> replyHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    // The page's own address carries the token when it first loads.
    {"Referrer-Policy", "no-referrer"},
};

bool ourHost(const httplib::Request& req) {
    if (req.get_header_value_count("Host") != 1) return false;
    std::string host = req.get_header_value("Host");
    std::string port = ":" + std::to_string(req.local_port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

} // namespace

void refuse(httplib::Response& w) {
    w.status = 403;
    w.set_content("forbidden\n", "text/plain; charset=utf-8");
}

void guard(httplib::Server& svr) {
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& w) {
        if (ourHost(req)) return httplib::Server::HandlerResponse::Unhandled;
        refuse(w);
        closeAfterReply(w);
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.set_post_routing_handler([](const httplib::Request&, httplib::Response& w) {
        for (const auto& [name, value] : replyHeaders) {
            w.headers.erase(name);
            w.set_header(name, value);
        }
        if (w.get_header_value("Connection") == "close") w.headers.erase("Keep-Alive");
    });
}
