/*
 * Answers requests for the page from files embedded in the program under "ui/". servePage turns
 * the request path into a file name, answers 404 when there is no such file, and otherwise points
 * the reply at the embedded bytes. typeOf picks the Content-Type from the extension.
 */
#include "server/static.h"

#include "base/embedded.h"

namespace tarvelo {

namespace {

std::string typeOf(const std::string& path) {
    // Without a dot, find_last_of gives npos and adding 1 wraps to 0, so the whole name is
    // compared as the extension.
    auto ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

void notFound(response& w) { w.send(404, "404 page not found\n", "text/plain; charset=utf-8"); }

} // namespace

void servePage(const request& r, response& w) {
    const std::string& path = r.path;
    if (path == "/index.html") {
        w.status = 301;
        w.set("Location", "./");
        return;
    }
    if (path.empty() || path[0] != '/') return notFound(w);
    std::string name = path == "/" ? "index.html" : path.substr(1);
    if (name.find("..") != std::string::npos) return notFound(w);
    auto file = embeddedFile("ui/" + name);
    if (!file) return notFound(w);
    // Sent as stored: compressing pdf.js on every load (brotli at its
    // slowest setting) took seconds, and over loopback it saves nothing.
    w.status = 200;
    w.stored = *file;
    w.set("Content-Type", name.ends_with(".mjs") ? "text/javascript" : typeOf(name));
}

} // namespace tarvelo
