#include "server/mux.h"

#include <mutex>
#include <regex>

#include "server/config.h"
#include "server/guard.h"
#include "server/httpserver.h"
#include "server/reply.h"

namespace {

std::string exactPattern(const std::string& path) {
    std::string re;
    for (char c : path) {
        if (!std::isalnum(static_cast<unsigned char>(c))) re += '\\';
        re += c;
    }
    return re;
}

// Compares in time that depends only on the lengths.
bool sameToken(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::mutex openedMu;
std::function<void()> onOpened;

void pageOpened() {
    std::function<void()> fn;
    {
        std::lock_guard lock(openedMu);
        fn = std::exchange(onOpened, nullptr);
    }
    if (fn) fn();
}

} // namespace

void whenPageOpens(std::function<void()> fn) {
    std::lock_guard lock(openedMu);
    onOpened = std::move(fn);
}

handler auth(tool t) {
    return [t = std::move(t)](const request& r, httplib::Response& w) {
        if (!sameToken(r.header("X-Token"), accessToken)) {
            // Not worth reading a body for: the connection ends instead.
            r.consumed = true;
            refuse(w);
            return closeAfterReply(w);
        }
        pageOpened();
        answer(w, [&]() -> outcome<reply> {
            try {
                return t(r);
            } catch (const std::exception& e) {
                return error(std::string("unexpected error: ") + e.what());
            } catch (...) {
                return error("unexpected error: unknown fault");
            }
        }());
    };
}

namespace {

// How a routed request's body that its handler left unread is dealt with.
enum class unread { drain, close };

void onPattern(httplib::Server& svr, const std::string& pattern, const handler& h, unread rest) {
    auto plain = [h](const httplib::Request& req, httplib::Response& w) { h(request{req, nullptr}, w); };
    auto streamed = [h, rest](const httplib::Request& req, httplib::Response& w, const httplib::ContentReader& body) {
        request r{req, &body};
        if (rest == unread::close) {
            // Nobody reads it: the page's files and unknown paths are
            // answered from the head alone.
            r.consumed = true;
            if (announcesBody(req)) closeAfterReply(w);
        }
        h(r, w);
        r.drain();
    };
    svr.Get(pattern, plain);
    svr.Options(pattern, plain);
    svr.Post(pattern, streamed);
    svr.Put(pattern, streamed);
    svr.Patch(pattern, streamed);
    svr.Delete(pattern, streamed);
}

} // namespace

void route(httplib::Server& svr, const std::string& path, const handler& h) {
    onPattern(svr, exactPattern(path), h, unread::drain);
}

void routeRest(httplib::Server& svr, const handler& h) { onPattern(svr, ".*", h, unread::close); }
