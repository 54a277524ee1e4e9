// The form is parsed as it arrives: each upload of "files" streams straight
// into its stored file, so memory stays flat whatever the upload's size,
// and the body is always read to its end, so the connection stays in step
// for the reply whatever went wrong.
#include "server/intake.h"

#include <unicode/uchar.h>

#include <cstdlib>

#include "base/filewriter.h"
#include "base/limits.h"
#include "base/names.h"
#include "base/text.h"
#include "pdftools/prepare.h"
#include "server/multipart.h"

namespace tarvelo {

namespace {

constexpr size_t partLimit = 1000;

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

// Follows the parser's callbacks: uploads go to their stored files, plain
// fields are kept.
struct formReader {
    formReader(const workDir& w, uploads& u) : work(w), out(u) {}

    const workDir& work;
    uploads& out;
    size_t parts = 0;
    int64_t fieldBytes = 0;

    enum { skip, file, field } kind = skip;
    std::optional<fileWriter> writer;
    std::string name, path, value, partName;

    error readErr(const error& cause) const { return error::wrap("couldn't read " + quote(name) + ": ", cause); }

    outcome<> begin(const formPart& part) {
        if (++parts > partLimit) return fail(tooManyParts);
        if (part.filename.empty()) {
            kind = field;
            name = part.name;
            value.clear();
            return {};
        }
        kind = file;
        partName = part.name;
        name = lastElement(part.filename);
        path = work.file(partName == "files" ? storedName(out.paths.size(), name)
                                          : "other-" + storedName(out.others.size(), name));
        auto w = fileWriter::create(path);
        if (!w) return fail(readErr(w.error()));
        writer.emplace(std::move(*w));
        return {};
    }

    outcome<> data(const char* d, size_t n) {
        if (kind == file) {
            if (auto w = writer->write(d, n); !w) return fail(readErr(w.error()));
        } else if (kind == field) {
            fieldBytes += static_cast<int64_t>(n);
            if (fieldBytes > formFieldLimit) return fail(tooManyParts);
            value.append(d, n);
        }
        return {};
    }

    // A stored file is closed and version-relaxed when its part ends. It
    // isn't flushed to the disk: it is read back from memory and goes with
    // the work folder, and waiting on the disk for every part would hold
    // up the rest of the upload.
    outcome<> end() {
        if (kind == file) {
            auto c = writer->close();
            writer.reset();
            if (!c) return fail(readErr(c.error()));
            if (partName != "files") {
                out.others.push_back({partName, path, name});
                kind = skip;
                return {};
            }
            if (extOf(path) == ".pdf") {
                if (auto v = relaxPDFVersion(path); !v) return v;
            }
            out.paths.push_back(path);
            out.names.push_back(name);
        } else if (kind == field) {
            out.fields.emplace_back(name, value);
        }
        kind = skip;
        return {};
    }
};

} // namespace

std::string uploads::field(std::string_view key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return "";
}

const uploads::part* uploads::other(std::string_view key) const {
    for (const auto& p : others)
        if (p.field == key) return &p;
    return nullptr;
}

std::vector<std::string> uploads::passwords() const {
    std::vector<std::string> out(paths.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = field("password" + std::to_string(i));
    return out;
}

outcome<uploads> saveUploads(const request& r) {
    auto boundary = formBoundary(r.header("Content-Type"));
    if (!boundary) return fail(boundary.error());
    // Refused before anything is written; the body is drained unread.
    if (r.hasHeader("Content-Length") &&
        std::strtoull(r.header("Content-Length").c_str(), nullptr, 10) > static_cast<uint64_t>(uploadLimit))
        return fail(error::tooLarge(uploadLimit));

    auto work = workDir::make(workPrefix);
    if (!work) return fail(work.error());
    uploads out;
    formReader form(*work, out);
    multipartParser parser(
        *boundary, [&](const formPart& p) { return form.begin(p); },
        [&](const char* d, size_t n) { return form.data(d, n); }, [&] { return form.end(); });
    auto read = r.stream(uploadLimit, [&](const char* d, size_t n) { return parser.feed(d, n); });
    if (!read) return fail(read.error());
    if (auto f = parser.finish(); !f) return fail(f.error());
    if (out.paths.empty()) return fail("no files received");
    out.work.emplace(std::move(*work));
    return out;
}

} // namespace tarvelo
