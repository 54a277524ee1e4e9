#include "server/request.h"

#include <memory>
#include <optional>
#include <utility>

#include "server/httpserver.h"

namespace {

// A body that comes as it is is read from the connection in blocks this
// large, straight into the buffer its consumer scans, instead of through
// httplib's reads of 4 KiB.
constexpr size_t bodyBlock = 1024 * 1024;

using takeFn = std::function<void(const char*, size_t)>;

// The length of a body that is neither chunked nor encoded, whose bytes
// are the content as they stand.
std::optional<uint64_t> plainLength(const httplib::Request& http) {
    if (!http.has_header("Content-Length") || http.has_header("Transfer-Encoding") ||
        http.has_header("Content-Encoding"))
        return std::nullopt;
    return http.get_header_value<uint64_t>("Content-Length");
}

// Each block is filled before it goes on, so that a file written from it
// takes few large writes. False when the connection ended early or failed.
bool readPlain(httplib::Stream& s, uint64_t length, const takeFn& take) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(length, bodyBlock));
    auto block = std::make_unique_for_overwrite<char[]>(size);
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, size)), got = 0;
        while (got < want) {
            ssize_t n = s.read(block.get() + got, want - got);
            if (n <= 0) {
                if (got > 0) take(block.get(), got);
                return false;
            }
            got += static_cast<size_t>(n);
        }
        take(block.get(), got);
        length -= got;
    }
    return true;
}

// httplib's own reading, for chunked and encoded bodies and for servers
// other than ours.
bool readThroughHttplib(const httplib::Request& http, const httplib::ContentReader& reader, const takeFn& take) {
    // httplib sends a body typed multipart/form-data through its own form
    // parser even when the raw bytes are asked for, so the type is hidden
    // while the body is read. The request object is the server's own,
    // not a constant.
    auto& headers = const_cast<httplib::Request&>(http).headers;
    auto type = headers.find("Content-Type");
    std::string saved;
    if (type != headers.end() && type->second.rfind("multipart/form-data", 0) == 0) {
        saved = std::exchange(type->second, "application/octet-stream");
    }
    bool ok = reader([&](const char* data, size_t n) {
        take(data, n);
        return true;
    });
    if (!saved.empty()) type->second = saved;
    return ok;
}

} // namespace

outcome<int64_t> request::stream(int64_t limit, const std::function<outcome<>(const char*, size_t)>& sink) const {
    if (!reader || consumed) return 0;
    consumed = true;
    int64_t total = 0;
    std::optional<error> failure;
    auto take = [&](const char* data, size_t n) {
        total += static_cast<int64_t>(n);
        if (failure) return;  // drain what is left
        if (total > limit) {
            failure = error::tooLarge(limit);
            return;
        }
        if (auto r = sink(data, n); !r) failure = r.error();
    };
    httplib::Stream* raw = requestStream();
    auto length = plainLength(http);
    bool ok = raw && length ? readPlain(*raw, *length, take) : readThroughHttplib(http, *reader, take);
    if (failure) return fail(*failure);
    if (!ok) return fail("unexpected EOF");
    return total;
}

outcome<std::string> request::body(int64_t limit) const {
    std::string out;
    auto r = stream(limit, [&](const char* d, size_t n) -> outcome<> {
        out.append(d, n);
        return {};
    });
    if (!r) return fail(r.error());
    return out;
}

void request::drain() const {
    (void)stream(INT64_MAX, [](const char*, size_t) -> outcome<> { return {}; });
}
