#include "server/request.h"

#include <utility>

outcome<int64_t> request::stream(int64_t limit, const std::function<outcome<>(const char*, size_t)>& sink) const {
    if (!reader || consumed) return 0;
    consumed = true;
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
    int64_t total = 0;
    std::optional<error> failure;
    bool ok = (*reader)([&](const char* data, size_t n) {
        total += static_cast<int64_t>(n);
        if (failure) return true;  // drain what is left
        if (total > limit) {
            failure = error::tooLarge(limit);
            return true;
        }
        if (auto r = sink(data, n); !r) failure = r.error();
        return true;
    });
    if (!saved.empty()) type->second = saved;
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

bool request::multipart(const httplib::MultipartContentHeader& header, const httplib::ContentReceiver& receiver) const {
    if (!reader || consumed) return false;
    consumed = true;
    return (*reader)(header, receiver);
}

void request::drain() const {
    // A form body can only be read through the form parser: the plain
    // reader has no part callbacks for it and throws.
    if (http.is_multipart_form_data()) {
        (void)multipart([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
        return;
    }
    (void)stream(INT64_MAX, [](const char*, size_t) -> outcome<> { return {}; });
}
