/*
 * Tries the browser route first and falls back to the PDF writer. Every way the first route can
 * end without a PDF is reduced to false, so its cause is dropped and the caller sees only the
 * writer's outcome.
 */
#include "textpdf/textengines.h"

#include <sys/stat.h>
#include <unistd.h>


#include "base/filewriter.h"
#include "textpdf/browser.h"
#include "textpdf/layout.h"
#include "textpdf/scripts.h"
#include "textpdf/texthtml.h"

namespace tarvelo {

namespace {

// The print-engine route; false when it did not deliver the PDF.
bool printed(const convCtx& ctx, const workDir& work, size_t index, const std::string& title, std::string_view text,
             const textOptions& options, const std::string& out) {
    // Checked first, so text that needs no shaping never looks for a browser.
    if (!needsShaping(text)) return false;
    std::string browser = findBrowser();
    if (browser.empty()) return false;
    std::string page = work.file("t" + std::to_string(index) + ".html");
    std::string html = textHTML(title, text, cssFamily(options.family), options.size);
    if (!writeFileBytes(page, html)) return false;
    chmod(page.c_str(), 0644);
    return printToPDF(ctx, browser, page, out, work.file("profile")).has_value() && syncFile(out).has_value();
}

} // namespace

outcome<int> textToPDF(const convCtx& ctx, const workDir& work, size_t index, const std::string& title,
                       std::string_view text, const textOptions& options, const std::string& out) {
    // The print route has no count of replaced characters, so it reports 0.
    if (printed(ctx, work, index, title, text, options, out)) return 0;
    // A failed print or sync may have left a file at out; it goes before the writer starts on the
    // same path.
    unlink(out.c_str());
    return renderTextPDF(ctx, title, text, options.family, out, options.size);
}

} // namespace tarvelo
