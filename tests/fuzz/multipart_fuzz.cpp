// libFuzzer target: arbitrary bytes as an upload form, after a first line
// taken as the Content-Type. The form must come out the same however the
// body is cut into reads, and a form that ended must take no more parts.
#include "server/multipart.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarvelo;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Every event the parser reports, in order, with its outcome. Content
// comes only inside a part, and a part ends only once it has begun.
std::string parse(const std::string& boundary, std::string_view body, size_t step) {
    std::string log;
    bool open = false;
    multipartParser p(
        boundary,
        [&](const formPart& part) -> outcome<> {
            require(!open);
            open = true;
            log += "part:" + part.name + "|" + part.filename + "\n";
            return {};
        },
        [&](const char* d, size_t n) -> outcome<> {
            require(open);
            log.append(d, n);
            return {};
        },
        [&]() -> outcome<> {
            require(open);
            open = false;
            log += "end\n";
            return {};
        });
    for (size_t at = 0; at < body.size(); at += step) {
        if (auto r = p.feed(body.data() + at, std::min(step, body.size() - at)); !r) {
            log += "fail:" + r.error().text();
            return log;
        }
    }
    if (auto f = p.finish(); !f) return log + "unfinished:" + f.error().text();
    // A closed form has no part open and takes nothing more, not even a
    // whole part.
    require(!open);
    std::string more = "\r\n--" + boundary + "\r\n\r\nx\r\n--" + boundary + "--";
    size_t before = log.size();
    require(p.feed(more.data(), more.size()) && log.size() == before);
    return log + "finished";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t eol = in.find('\n');
    if (eol == std::string_view::npos) return 0;
    auto boundary = formBoundary(in.substr(0, eol));
    if (!boundary) return 0;
    require(!boundary->empty());
    std::string_view body = in.substr(eol + 1);
    std::string whole = parse(*boundary, body, body.size() + 1);
    for (size_t step : {1, 2, 7, 64}) require(parse(*boundary, body, step) == whole);
    return 0;
}
