// The lenient check. A file passes when qpdf opens it without a password
// (repairing damaged cross-reference data as its recovery does), its page
// tree can be walked, every object reachable from the trailer resolves, and
// every reachable stream decodes through its general-purpose filters
// (Flate, LZW, ASCII85, ASCIIHex, RunLength; image codecs are not run),
// unless the tool never decodes them (checkScope::objects).
// Recovery warnings are tolerated; a stream that can't be decoded fails.
// The page tree is measured first, so that a document of too many pages or
// a crafted tree is refused before anything walks it.
#include "pdftools/check.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <functional>
#include <set>
#include <vector>

#include "base/limits.h"
#include "pdftools/pdfio.h"
#include "pdftools/pagetree.h"

namespace tarvelo {

namespace {

bool mentionsPassword(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos || text.find("encrypt") != std::string::npos;
}

// Walks everything in scope that the document refers to; a failure names
// what broke.
outcome<> readAll(QPDF& pdf, const convCtx& ctx, checkScope scope) {
    pdf.getWarnings();  // what recovery said while opening is tolerated
    pdf.getAllPages();  // throws when the page tree is broken beyond recovery
    std::set<QPDFObjGen> seen;
    // The structure tree hangs from the catalog alone.
    const QPDFObjGen catalog = pdf.getRoot().getObjGen();
    auto outOfScope = [&](const QPDFObjectHandle& dict, const std::string& key) {
        return scope == checkScope::pages && key == "/StructTreeRoot" && dict.getObjGen() == catalog;
    };
    std::vector<QPDFObjectHandle> todo{pdf.getTrailer()};
    // Numbers, names and strings lead nowhere; only references and
    // containers are worth a visit.
    auto follow = [&](QPDFObjectHandle item) {
        if (item.isIndirect() || item.isArray() || item.isDictionary()) todo.push_back(item);
    };
    Pl_Discard sink;
    size_t visited = 0;
    while (!todo.empty()) {
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) continue;
        if (++visited % 256 == 0) {
            if (auto c = ctx.check(); !c) return c;
        }
        if (h.isArray()) {
            for (auto& item : h.getArrayAsVector()) follow(item);
        } else if (h.isDictionary()) {
            for (auto& [key, item] : h.getDictAsMap())
                if (!outOfScope(h, key)) follow(item);
        } else if (h.isStream()) {
            for (auto& [key, item] : h.getDict().getDictAsMap()) follow(item);
            if (scope == checkScope::objects) continue;
            // Asked without a pipeline, qpdf only tells whether it would
            // decode anything; data under image codecs alone is not read.
            bool filtered = false;
            h.pipeStreamData(nullptr, &filtered, 0, qpdf_dl_generalized, false, false);
            if (filtered && !h.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, false, false)) {
                auto warnings = pdf.getWarnings();
                if (!warnings.empty()) return fail(error(warnings.back().what()));
                return fail("object " + h.getObjGen().unparse(' ') + ": stream data can't be decoded");
            }
        }
    }
    return {};
}

using checked = std::expected<std::unique_ptr<QPDF>, checkFailure>;

// The check of the document open gives, which may throw.
checked checkWith(const convCtx& ctx, const std::function<std::unique_ptr<QPDF>()>& open, checkScope scope) {
    if (auto c = ctx.check(); !c) return std::unexpected(checkFailure{c.error()});
    try {
        auto pdf = open();
        if (auto pages = pagesInTree(*pdf, documentPageLimit); !pages) {
            const bool many = pages.error().tooManyPages;
            return std::unexpected(checkFailure{pages.error().why, false, many, !many});
        }
        if (auto all = readAll(*pdf, ctx, scope); !all) return std::unexpected(checkFailure{all.error()});
        return pdf;
    } catch (const QPDFExc& e) {
        return std::unexpected(checkFailure{error(e.what()), e.getErrorCode() == qpdf_e_password || mentionsPassword(e.what())});
    } catch (const std::exception& e) {
        return std::unexpected(checkFailure{error(e.what()), mentionsPassword(e.what())});
    }
}

} // namespace

checked checkPDF(const convCtx& ctx, const std::string& path, checkScope scope) {
    return checkWith(ctx, [&] { return readPDF(path); }, scope);
}

checked checkOpenPDF(const convCtx& ctx, std::unique_ptr<QPDF> pdf, checkScope scope) {
    return checkWith(ctx, [&] { return std::move(pdf); }, scope);
}

} // namespace tarvelo
