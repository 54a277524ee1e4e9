#include "server/mux.h"

#include <regex>

#include "app/config.h"
#include "app/shell.h"
#include "pdftools/compress.h"
#include "pdftools/imagestopdf.h"
#include "pdftools/merge.h"
#include "pdftools/rotate.h"
#include "pdftools/split.h"
#include "server/embedded.h"
#include "server/info.h"
#include "server/jobs.h"
#include "server/reply.h"
#include "textpdf/texttopdf.h"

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

void refuse(httplib::Response& w) {
    w.status = 403;
    w.set_header("X-Content-Type-Options", "nosniff");
    w.set_content("forbidden\n", "text/plain; charset=utf-8");
}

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
        return sink.write(bytes.data() + offset, length);
    });
}

} // namespace

void noCache(const request& r, httplib::Response& w) {
    w.set_header("Cache-Control", "no-store");
    const std::string& path = r.http.path;
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".mjs") == 0)
        w.set_header("Content-Type", "text/javascript");
    serveStatic(path, w);
}

handler auth(handler h) {
    return [h = std::move(h)](const request& r, httplib::Response& w) {
        if (!sameToken(r.header("X-Token"), accessToken)) return refuse(w);
        try {
            h(r, w);
        } catch (const std::exception& e) {
            w = httplib::Response();
            jsonErr(w, error(std::string("unexpected error: ") + e.what()));
        } catch (...) {
            w = httplib::Response();
            jsonErr(w, error("unexpected error: unknown fault"));
        }
    };
}

namespace {

void onPattern(httplib::Server& svr, const std::string& pattern, const handler& h) {
    auto plain = [h](const httplib::Request& req, httplib::Response& w) { h(request{req, nullptr}, w); };
    auto streamed = [h](const httplib::Request& req, httplib::Response& w, const httplib::ContentReader& body) {
        request r{req, &body};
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

void route(httplib::Server& svr, const std::string& path, const handler& h) { onPattern(svr, exactPattern(path), h); }

void newMux(httplib::Server& svr) {
    const std::pair<const char*, handler> api[] = {
        {"/api/info", handleInfo},
        {"/api/merge", handleMerge},
        {"/api/split", handleSplit},
        {"/api/compress", handleCompress},
        {"/api/rotate", handleRotate},
        {"/api/images-to-pdf", handleImagesToPDF},
        {"/api/text-to-pdf", handleTextToPDF},
        {"/api/job/start", handleJobStart},
        {"/api/job/add", handleJobAdd},
        {"/api/job/finish", handleJobFinish},
        {"/api/job/abort", handleJobAbort},
        {"/api/open", handleOpen},
        {"/api/choose-folder", handleChooseFolder},
    };
    for (const auto& [path, h] : api) route(svr, path, auth(h));
    onPattern(svr, ".*", noCache);
}
