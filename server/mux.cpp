#include "server/mux.h"

#include <mutex>
#include <optional>

#include "server/config.h"
#include "server/guard.h"
#include "server/progressboard.h"
#include "server/requestlog.h"

namespace tarvelo {

namespace {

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

// Methods whose handlers may read a body.
bool bodyMethod(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE"; }

bool served(const std::string& m) { return bodyMethod(m) || m == "GET" || m == "HEAD" || m == "OPTIONS"; }

// Nobody reads it: the connection ends after the reply instead, so that a
// client can't hold a worker by sending a body slowly.
void leaveBodyUnread(const request& r, response& w) {
    r.consumed = true;
    if (r.announcesBody()) w.close = true;
}

} // namespace

void whenPageOpens(std::function<void()> fn) {
    std::lock_guard lock(openedMu);
    onOpened = std::move(fn);
}

handler auth(tool t) {
    return [t = std::move(t)](const request& r, response& w) {
        if (!sameToken(r.header("X-Token"), accessToken)) {
            refuse(w);
            return leaveBodyUnread(r, w);
        }
        pageOpened();
        // A page that follows its request's progress names it in "X-Progress".
        std::optional<progressWatch> watch;
        if (r.hasHeader("X-Progress")) r.meter = watch.emplace(r.header("X-Progress")).meter();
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

void mux::route(const std::string& path, handler h) { routes_[path] = std::move(h); }

void mux::rest(handler h) { rest_ = std::move(h); }

void mux::dispatch(const request& r, response& w) const {
    if (!ourHost(r)) {
        refuse(w);
        r.consumed = true;
        w.close = true;
        return;
    }
    if (!served(r.method)) {
        w.status = 400;
        return leaveBodyUnread(r, w);
    }
    if (!bodyMethod(r.method)) leaveBodyUnread(r, w);
    auto it = routes_.find(r.path);
    if (it == routes_.end()) {
        leaveBodyUnread(r, w);
        return rest_(r, w);
    }
    it->second(r, w);
    r.drain();
}

void mux::serve(const request& r, response& w) const {
    dispatch(r, w);
    secure(w);
    logRequest(r, w);
}

} // namespace tarvelo
