#include "server/mux.h"

#include <regex>

#include "app/config.h"
#include "app/shell.h"
#include "pdftools/compress.h"
#include "pdftools/imagestopdf.h"
#include "pdftools/merge.h"
#include "pdftools/rotate.h"
#include "pdftools/split.h"
#include "server/guard.h"
#include "server/httpserver.h"
#include "server/info.h"
#include "server/jobs.h"
#include "server/reply.h"
#include "server/static.h"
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

} // namespace

handler auth(handler h) {
    return [h = std::move(h)](const request& r, httplib::Response& w) {
        if (!sameToken(r.header("X-Token"), accessToken)) {
            // Not worth reading a body for: the connection ends instead.
            r.consumed = true;
            refuse(w);
            return closeAfterReply(w);
        }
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
        {"/api/images-to-pdf", handleImagesToPDF},
        {"/api/text-to-pdf", handleTextToPDF},
        {"/api/compress", handleCompress},
        {"/api/rotate", handleRotate},
        {"/api/job/start", handleJobStart},
        {"/api/job/add", handleJobAdd},
        {"/api/job/finish", handleJobFinish},
        {"/api/job/abort", handleJobAbort},
        {"/api/open", handleOpen},
        {"/api/choose-folder", handleChooseFolder},
    };
    guard(svr);
    for (const auto& [path, h] : api) route(svr, path, auth(h));
    onPattern(svr, ".*", servePage);
}
