#include "server/static.h"

#include <algorithm>

#include "base/embedded.h"

namespace {

std::string typeOf(const std::string& path) {
    auto ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

void notFound(httplib::Response& w) {
    w.status = 404;
    w.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

// The ordinary file server over the embedded "ui" folder.
void serveStatic(const std::string& path, httplib::Response& w) {
    if (path == "/index.html") {
        w.status = 301;
        w.set_header("Location", "./");
        return;
    }
    if (path.empty() || path[0] != '/') return notFound(w);
    std::string name = path == "/" ? "index.html" : path.substr(1);
    if (name.find("..") != std::string::npos) return notFound(w);
    auto file = embeddedFile("ui/" + name);
    if (!file) return notFound(w);
    std::string type = w.has_header("Content-Type") ? w.get_header_value("Content-Type") : typeOf(name);
    w.status = 200;
    // Sent as stored: compressing pdf.js on every load (brotli at its
    // slowest setting) took seconds, and over loopback it saves nothing.
    std::string_view bytes = *file;
    w.headers.erase("Content-Type");
    w.set_content_provider(bytes.size(), type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
        // Whatever the library asks for, nothing past the file goes out.
        if (offset >= bytes.size()) return false;
        return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
    });
}

} // namespace

void servePage(const request& r, httplib::Response& w) {
    const std::string& path = r.http.path;
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".mjs") == 0)
        w.set_header("Content-Type", "text/javascript");
    serveStatic(path, w);
}
