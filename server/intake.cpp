// The form is parsed as it arrives: each upload of "files" streams straight
// into its stored file, so memory stays flat whatever the upload's size.
#include "server/intake.h"

#include <unicode/uchar.h>

#include "pdftools/prepare.h"
#include "server/text.h"

namespace {

constexpr int64_t bodyLimit = 1073741824;
constexpr size_t partLimit = 1000;
constexpr int64_t fieldMemory = 10 << 20;

const char* const tooManyParts = "multipart: message too large";

// "%03d" and the extension in Unicode lower case.
std::string storedName(size_t i, const std::string& uploadName) {
    char num[24];
    std::snprintf(num, sizeof num, "%03zu", i);
    std::string ext = extOf(uploadName), lower;
    for (size_t k = 0; k < ext.size();) {
        size_t from = k;
        char32_t c = nextRune(ext, k);
        if (c == badRune) lower.append(ext, from, k - from);
        else appendUTF8(lower, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return num + lower;
}

// Follows the parser's callbacks. After the first failure it keeps
// accepting and dropping data, so that the whole body is read and the
// connection stays in step for the reply.
struct formReader {
    formReader(const workDir& w, uploads& u) : work(w), out(u) {}

    const workDir& work;
    uploads& out;
    std::optional<error> failure;
    size_t parts = 0;
    int64_t bytes = 0, fieldBytes = 0;

    enum { skip, file, field } kind = skip;
    std::optional<fileWriter> writer;
    std::string name, path, value;

    void stop(error e) {
        if (!failure) failure = std::move(e);
        writer.reset();
        kind = skip;
    }

    error readErr(const error& cause) const { return error::wrap("couldn't read " + quote(name) + ": ", cause); }

    bool header(const httplib::MultipartFormData& part) {
        finish();
        if (failure) return true;
        if (++parts > partLimit) {
            stop(error(tooManyParts));
            return true;
        }
        if (part.filename.empty()) {
            kind = field;
            name = part.name;
            value.clear();
            return true;
        }
        if (part.name != "files") {
            kind = skip;
            return true;
        }
        kind = file;
        name = lastElement(part.filename);
        path = work.file(storedName(out.paths.size(), name));
        auto w = fileWriter::create(path);
        if (!w) stop(readErr(w.error()));
        else writer.emplace(std::move(*w));
        return true;
    }

    bool data(const char* d, size_t n) {
        bytes += static_cast<int64_t>(n);
        if (failure) return true;
        if (bytes > bodyLimit) {
            stop(error::tooLarge(bodyLimit));
        } else if (kind == file) {
            if (auto w = writer->write(d, n); !w) stop(readErr(w.error()));
        } else if (kind == field) {
            fieldBytes += static_cast<int64_t>(n);
            if (fieldBytes > fieldMemory) stop(error(tooManyParts));
            else value.append(d, n);
        }
        return true;
    }

    // Ends the current part: a stored file is flushed and version-relaxed.
    void finish() {
        if (failure) return;
        if (kind == file) {
            auto c = writer->commit();
            writer.reset();
            if (!c) return stop(readErr(c.error()));
            if (extOf(path) == ".pdf") {
                if (auto v = relaxPDFVersion(path); !v) return stop(v.error());
            }
            out.paths.push_back(path);
            out.names.push_back(name);
        } else if (kind == field) {
            out.fields.emplace_back(name, value);
        }
        kind = skip;
    }
};

} // namespace

std::string uploads::field(std::string_view key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return "";
}

outcome<uploads> saveUploads(const request& r) {
    // httplib's own test for a form body; anything else it would not parse.
    if (r.header("Content-Type").rfind("multipart/form-data", 0) != 0)
        return fail("request Content-Type isn't multipart/form-data");
    if (r.http.has_header("Content-Length") &&
        r.http.get_header_value<uint64_t>("Content-Length") > static_cast<uint64_t>(bodyLimit))
        return fail(error::tooLarge(bodyLimit));

    auto work = workDir::make("tarvelo-");
    if (!work) return fail(work.error());
    uploads out;
    formReader form(*work, out);
    bool ok = r.multipart([&](const httplib::MultipartFormData& part) { return form.header(part); },
                          [&](const char* d, size_t n) { return form.data(d, n); });
    if (ok) form.finish();
    if (form.failure) return fail(*form.failure);
    if (!ok) return fail("the upload form is incomplete or malformed");
    if (out.paths.empty()) return fail("no files received");
    out.work.emplace(std::move(*work));
    return out;
}
