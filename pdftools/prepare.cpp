#include "pdftools/prepare.h"

#include <qpdf/QPDFExc.hh>

#include <cerrno>
#include <cstdio>

#include "base/text.h"
#include "pdftools/check.h"
#include "pdftools/notpdf.h"
#include "pdftools/pdfio.h"

namespace tarvelo {

const std::vector<repairLevel>& repairLevels() {
    static const std::vector<repairLevel> levels = {
        {"embedded attachments", {"AF"}, {"EmbeddedFiles", "JavaScript"}},
        {"attachments, document metadata and accessibility tags",
         {"AF", "Metadata", "StructTreeRoot", "MarkInfo", "OpenAction", "AA", "PieceInfo"},
         {"EmbeddedFiles", "JavaScript"}},
    };
    return levels;
}

void stripPageEntries(const convCtx&, QPDF& pdf, const repairLevel& level) {
    static const std::vector<std::string> few = {"AF"};
    static const std::vector<std::string> many = {"AF", "StructParents", "PieceInfo", "Metadata"};
    const auto& entries = level.catalog.size() <= 1 ? few : many;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        if (!page.isDictionary()) continue;
        for (const auto& e : entries) page.removeKey("/" + e);
    }
}

outcome<> stripPDF(const convCtx& ctx, const std::string& in, const std::string& out, const repairLevel& level) {
    auto pdf = openPDF(in);
    if (!pdf) return fail(pdf.error());
    auto stripped = pdfCall([&]() -> outcome<> {
        QPDFObjectHandle catalog = (*pdf)->getRoot();
        QPDFObjectHandle names = catalog.getKey("/Names");
        if (names.isDictionary()) {
            for (const auto& n : level.names) names.removeKey("/" + n);
            if (names.getKeys().empty()) catalog.removeKey("/Names");
        }
        for (const auto& c : level.catalog) catalog.removeKey("/" + c);
        stripPageEntries(ctx, **pdf, level);
        return {};
    });
    if (!stripped) return stripped;
    return writePDF(**pdf, out, ctx);
}

namespace {

std::string damaged(const std::string& name, const error& why) {
    return quote(name) + " is damaged or uses features Tarvelo can't process (" + shortErr(why) + ")";
}

// An input opened with its password: the protection the results are to
// keep, and the document, every object of it read.
struct decrypted {
    protection lock;
    std::unique_ptr<QPDF> doc;
};

// Replaces the file at path by a copy without encryption, opened with the
// user's password; the copy stays in the work folder with the upload. The
// password goes into no message.
outcome<decrypted> decryptPDF(const convCtx& ctx, const std::string& path, const std::string& name,
                               const std::string& password) {
    // qpdf takes the password as a C string: "right\0tail" would open a
    // file whose password is "right".
    if (password.find('\0') != std::string::npos) return fail(quote(name) + ": a password can't contain a NUL character");
    std::unique_ptr<QPDF> pdf;
    try {
        pdf = readPDF(path, password);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return fail("wrong password for " + quote(name));
        return fail(damaged(name, error(e.getMessageDetail())));
    } catch (const std::exception& e) {
        return fail(damaged(name, error(e.what())));
    }
    auto lock = pdfCall([&] { return protectionOf(*pdf, password); });
    if (!lock) return fail(lock.error());
    if (!*lock) return fail(damaged(name, error("it opens with the password but isn't encrypted")));
    const std::string open = path + ".open.pdf";
    if (auto w = writePDF(*pdf, open, ctx); !w) return fail(w.error());
    if (std::rename(open.c_str(), path.c_str()) != 0) {
        error e = sysError(errno);
        std::remove(open.c_str());
        return fail(e);
    }
    return decrypted{std::move(**lock), std::move(pdf)};
}

// What a document that passed the check comes to: refused when it has no
// page, else prepared with its note and the protection it keeps.
outcome<preparedPDF> passed(std::unique_ptr<QPDF> doc, const std::string& name, std::string note,
                            std::optional<protection> lock) {
    const size_t pages = doc->getAllPages().size();
    if (pages == 0) return fail(quote(name) + " has no pages that could be read");
    if (!lock) {
        // A file that opens without a password may still have an owner's.
        auto own = pdfCall([&] { return protectionOf(*doc, ""); });
        if (!own) return fail(own.error());
        lock = std::move(*own);
    }
    return preparedPDF{std::move(note), std::move(doc), pages, std::move(lock)};
}

} // namespace

outcome<preparedPDF> preparePDF(const convCtx& ctx, const std::string& path, const std::string& name,
                                const std::string& password, checkScope scope) {
    auto checked = checkPDF(ctx, path, scope);
    std::optional<protection> lock;
    if (!checked && checked.error().password && !password.empty()) {
        auto open = decryptPDF(ctx, path, name, password);
        if (!open) return fail(open.error());
        lock = std::move(open->lock);
        // Writing the copy read the whole document: the check walks it in
        // memory rather than reading the copy back.
        checked = checkOpenPDF(ctx, std::move(open->doc), scope);
    }
    if (checked) return passed(std::move(*checked), name, "", std::move(lock));
    const checkFailure& first = checked.error();
    if (first.password) return fail(quote(name) + " is password-protected. Type its password in its row");
    if (auto other = notPDF(path, name)) {
        error e(*other);
        e.detail = first.why.text();
        return fail(e);
    }
    if (first.tooManyPages)
        return fail(quote(name) + " has " + first.why.text() + ", the most Tarvelo opens in one document. Try a shorter document");
    const std::string fixed = path + ".fixed.pdf";
    // The repairs remove catalog entries; none mends a page tree.
    for (const auto& level : first.brokenTree ? std::vector<repairLevel>{} : repairLevels()) {
        if (!stripPDF(ctx, path, fixed, level)) break;
        if (auto rescued = checkPDF(ctx, fixed, scope)) {
            if (std::rename(fixed.c_str(), path.c_str()) != 0) return fail(sysError(errno));
            return passed(std::move(*rescued), name, name + ": " + level.label + " couldn't be carried over",
                          std::move(lock));
        }
        std::remove(fixed.c_str());
    }
    return fail(damaged(name, first.why));
}

std::string withNotes(std::string sentence, const std::vector<std::string>& notes) {
    for (size_t i = 0; i < notes.size(); ++i) sentence += (i == 0 ? " · " : "; ") + notes[i];
    return sentence;
}

std::string shortErr(const error& e) {
    std::string s = e.text();
    size_t at = s.rfind(": ");
    if (at != std::string::npos && at > 0 && s.size() - (at + 2) < 158) s = s.substr(at + 2);
    if (s.size() > 160) s = s.substr(0, 160) + "…";
    return s;
}

} // namespace tarvelo
