#include "server/multipart.h"

#include <cctype>
#include <cstring>

#include "base/limits.h"

namespace tarvelo {

namespace {

const char* const malformed = "the upload form is incomplete or malformed";

// Where what first occurs in in at or after from; npos when nowhere.
size_t locate(std::string_view in, std::string_view what, size_t from = 0) {
    if (from >= in.size()) return std::string_view::npos;
    auto at = static_cast<const char*>(::memmem(in.data() + from, in.size() - from, what.data(), what.size()));
    return at ? static_cast<size_t>(at - in.data()) : std::string_view::npos;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// RFC 2231 extended value: charset'language'percent-encoded.
std::string extendedValue(std::string_view v) {
    size_t a = v.find('\''), b = a == std::string_view::npos ? a : v.find('\'', a + 1);
    if (b == std::string_view::npos) return "";
    std::string cs = lower(v.substr(0, a));
    if (cs != "utf-8" && cs != "us-ascii") return "";
    std::string out;
    for (size_t i = b + 1; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The parameters of a header value such as
// form-data; name="files"; filename="a.pdf". Quoted values lose their
// quotes and backslash escapes; filename* wins over filename.
void parseParams(std::string_view v, formPart& part, std::string& type) {
    size_t semi = v.find(';');
    type = lower(trim(v.substr(0, semi)));
    std::string extName;
    bool haveExt = false;
    size_t i = semi == std::string_view::npos ? v.size() : semi + 1;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ';')) ++i;
        size_t eq = v.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key = lower(trim(v.substr(i, eq - i)));
        i = eq + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        std::string value;
        if (i < v.size() && v[i] == '"') {
            // A backslash escapes only a special character: old browsers
            // send Windows paths with plain backslashes.
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size() && std::strchr("()<>@,;:\\\"/[]?=", v[i + 1])) ++i;
                value += v[i];
            }
            ++i;
        } else {
            size_t end = v.find(';', i);
            if (end == std::string_view::npos) end = v.size();
            value = std::string(trim(v.substr(i, end - i)));
            i = end;
        }
        if (key == "name") part.name = value;
        else if (key == "filename") part.filename = value;
        else if (key == "filename*") extName = extendedValue(value), haveExt = !extName.empty();
    }
    if (haveExt) part.filename = extName;
}

formPart parseHeaders(std::string_view block) {
    formPart part;
    size_t i = 0;
    while (i < block.size()) {
        size_t end = block.find("\r\n", i);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(i, end - i);
        i = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (lower(trim(line.substr(0, colon))) != "content-disposition") continue;
        std::string type;
        formPart p;
        parseParams(line.substr(colon + 1), p, type);
        if (type == "form-data") part = p;
    }
    return part;
}

} // namespace

outcome<std::string> formBoundary(std::string_view contentType) {
    size_t semi = contentType.find(';');
    if (lower(trim(contentType.substr(0, semi))) != "multipart/form-data")
        return fail("request Content-Type isn't multipart/form-data");
    std::string_view params = semi == std::string_view::npos ? std::string_view() : contentType.substr(semi + 1);
    // The boundary is the one parameter a form needs.
    size_t at = lower(params).find("boundary=");
    if (at == std::string_view::npos) return fail("no multipart boundary param in Content-Type");
    std::string_view v = params.substr(at + 9);
    std::string b;
    if (!v.empty() && v[0] == '"') {
        size_t close = v.find('"', 1);
        b = std::string(v.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
        b = std::string(trim(v.substr(0, v.find(';'))));
    }
    if (b.empty() || b.size() > 70) return fail("no multipart boundary param in Content-Type");
    return b;
}

multipartParser::multipartParser(std::string boundary, partFn onPart, dataFn onData, endFn onEnd)
    : dash_("--" + boundary), delim_("\r\n--" + boundary), held_("\n"), onPart_(std::move(onPart)),
      onData_(std::move(onData)), onEnd_(std::move(onEnd)) {}

// The bytes are scanned where they lie and content goes out straight from
// them. Only what a read left unsettled at its end is copied: it is joined
// with as many of the next bytes again (and at least a delimiter's worth),
// and once what is still unsettled lies wholly in the new bytes, the scan
// goes back to them.
outcome<> multipartParser::feed(const char* data, size_t n) {
    std::string_view rest(data, n);
    while (!held_.empty() && !rest.empty()) {
        size_t take = std::min(rest.size(), std::max(held_.size(), delim_.size() + 2));
        held_.append(rest.data(), take);
        rest.remove_prefix(take);
        std::string_view in(held_);
        if (auto r = run(in); !r) return r;
        if (in.size() <= take && !rest.empty()) {
            rest = std::string_view(rest.data() - in.size(), rest.size() + in.size());
            held_.clear();
        } else {
            held_.erase(0, held_.size() - in.size());
        }
    }
    if (rest.empty()) return {};
    if (auto r = run(rest); !r) return r;
    held_.assign(rest);
    return {};
}

outcome<> multipartParser::finish() const {
    if (state_ != state::done) return fail(malformed);
    return {};
}

outcome<> multipartParser::run(std::string_view& in) {
    for (bool more = true; more;) {
        if (auto s = step(in, more); !s) return s;
    }
    return {};
}

// One move of the state machine; more turns false when it needs more input.
outcome<> multipartParser::step(std::string_view& in, bool& more) {
    switch (state_) {
    case state::preamble: {
        // The first boundary starts a line; anything before it is ignored.
        // in always opens with the byte before it (the seeded line end at
        // the start), so a boundary at 0 is one already turned down.
        for (size_t at = locate(in, dash_, 1); at != std::string_view::npos; at = locate(in, dash_, at + 1)) {
            if (in[at - 1] == '\n') {
                in.remove_prefix(at + dash_.size());
                state_ = state::afterBoundary;
                return {};
            }
        }
        // Keep what could start a boundary and the byte that decides it.
        if (in.size() > dash_.size()) in.remove_prefix(in.size() - dash_.size());
        more = false;
        return {};
    }
    case state::afterBoundary: {
        size_t i = 0;
        while (i < in.size() && (in[i] == ' ' || in[i] == '\t')) ++i;
        if (in.size() < i + 2) {
            more = false;
            return {};
        }
        if (in.starts_with("--")) {
            state_ = state::done;
            in = {};
            more = false;
            return {};
        }
        if (in.substr(i, 2) != "\r\n") return fail(malformed);
        in.remove_prefix(i + 2);
        state_ = state::headers;
        return {};
    }
    case state::headers: {
        size_t end = in.starts_with("\r\n") ? 0 : locate(in, "\r\n\r\n");
        if (end == std::string_view::npos) {
            if (in.size() > partHeadLimit) return fail(malformed);
            more = false;
            return {};
        }
        formPart part = parseHeaders(in.substr(0, end));
        in.remove_prefix(end == 0 ? 2 : end + 4);
        state_ = state::body;
        return onPart_(part);
    }
    case state::body: {
        size_t at = locate(in, delim_);
        // A delimiter counts only when "--" or a line end follows it;
        // otherwise the bytes are part of the content.
        bool undecided = false;
        while (at != std::string_view::npos) {
            size_t i = at + delim_.size();
            while (i < in.size() && (in[i] == ' ' || in[i] == '\t')) ++i;
            if (i + 2 > in.size()) {
                undecided = true;
                break;
            }
            if (in.substr(at + delim_.size(), 2) == "--" || in.substr(i, 2) == "\r\n") break;
            at = locate(in, delim_, at + 1);
        }
        if (undecided || at == std::string_view::npos) {
            // Hand out what lies before and wait for the bytes that decide;
            // with no delimiter in sight, keep what could be its start.
            size_t out = undecided ? at : in.size() - std::min(in.size(), delim_.size() - 1);
            more = false;
            if (out == 0) return {};
            auto d = onData_(in.data(), out);
            in.remove_prefix(out);
            return d;
        }
        if (at > 0) {
            if (auto d = onData_(in.data(), at); !d) return d;
        }
        in.remove_prefix(at + delim_.size());
        state_ = state::afterBoundary;
        return onEnd_();
    }
    case state::done:
        in = {};
        more = false;
        return {};
    }
    return {};
}

} // namespace tarvelo
