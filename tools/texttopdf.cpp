#include "tools/texttopdf.h"

#include "base/mappedfile.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/pdfio.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "textpdf/decode.h"
#include "textpdf/textengines.h"

namespace tarvelo {

outcome<reply> handleTextToPDF(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    const textOptions options = textOptionsOf(in->field("fontSize"), in->field("font"));
    auto chosen = encodingOf(in->field("encoding"));
    if (!chosen) return chosen.error();
    // Clean UTF-8 reads the same in UTF-8 and when guessing; any other
    // chosen encoding reads it afresh.
    const bool takeClean = !*chosen || std::string_view((*chosen)->name) == "utf-8";
    auto ctx = r.work();
    const std::string dir = targetDir(*in);
    publisher pub(countPages, r.gone);
    int missing = 0;
    std::string older;  // " · "NAME" was read as ENCODING" for each file not read as Unicode
    for (size_t i = 0; i < in->paths.size(); ++i) {
        auto file = mappedFile::open(in->paths[i]);
        if (!file) return file.error();
        // Most files are clean UTF-8 and are laid out straight from the
        // stored upload; the rest are decoded into a copy.
        std::string_view text = file->bytes();
        std::string decodedCopy;
        if (!takeClean || !isCleanText(text)) {
            decodedText decoded = *chosen ? decodeText(text, **chosen) : decodeText(text);
            if (!decoded.encoding.empty()) older += " · " + quote(in->names[i]) + " was read as " + decoded.encoding;
            decodedCopy = normalizeText(std::move(decoded.text));
            text = decodedCopy;
        }
        std::string title = baseName(in->names[i]);
        std::string out = in->work->file("t" + std::to_string(i) + ".pdf");
        const double files = static_cast<double>(in->paths.size());
        const convCtx part =
            ctx.part(static_cast<double>(i) / files, static_cast<double>(i + 1) / files, "converting " + in->names[i]);
        auto n = textToPDF(part, *in->work, i, title, text, options, out);
        if (!n) return error::wrap("couldn't convert " + quote(in->names[i]) + ": ", n.error());
        missing += *n;
        if (auto a = pub.add(out, uniquePath(dir, title + ".pdf")); !a) return a.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    std::string note = std::to_string(pub.files.size()) + " text file(s) converted";
    note += older;
    if (!older.empty() && !*chosen) note += ". If characters look wrong, choose the Encoding or save as UTF-8";
    if (missing > 0) note += " · " + std::to_string(missing) + " character(s) have no font on this PC and show as ?";
    return result{pub.files, dir, note}.json();
}

} // namespace tarvelo
