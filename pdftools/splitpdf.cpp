/*
 * Copies chosen pages of a PDF into new files. Splitting first lays out a plan of page indices and
 * paths, then hands it to the same plan writer that takes ready-made parts; extracting writes its
 * single output directly. Plans count pages from 0, while file names and page lists count from 1.
 */
#include "pdftools/splitpdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/folders.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/splitsource.h"

namespace tarvelo {

namespace {

std::string stemOf(const std::string& path) {
    std::string name = fileOf(path);
    // Only a lower-case ".pdf" is taken off; "a.PDF" keeps its ending.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
    return name;
}

} // namespace

outcome<> splitPDF(const convCtx& ctx, const std::string& input, const std::string& folder, int64_t n,
                   const protection* lock) {
    sourcePerThread sources(input);
    auto first = sources.mine();
    if (!first) return fail(first.error());
    const size_t count = (*first)->doc->getAllPages().size();
    const size_t step = static_cast<size_t>(n);
    const std::string stem = folder + "/" + stemOf(input) + "_";
    std::vector<splitPart> plan;
    // n must be at least 1, or from would never advance. With 7 pages and n = 3 the parts end in
    // "_1-3", "_4-6" and "_7".
    for (size_t from = 0; from < count; from += step) {
        splitPart part{{}, stem + std::to_string(from + 1)};
        // count - 1 can't wrap, since a document without pages never enters the loop.
        const size_t thru = std::min(count - 1, from + step - 1);
        for (size_t i = from; i <= thru; ++i) part.pages.push_back(i);
        if (thru > from) part.path += "-" + std::to_string(thru + 1);
        part.path += ".pdf";
        plan.push_back(std::move(part));
    }
    return writePlan(ctx, sources, plan, lock);
}

outcome<> writeParts(const convCtx& ctx, const std::string& input, const std::vector<splitPart>& parts,
                     const protection* lock) {
    sourcePerThread sources(input);
    return writePlan(ctx, sources, parts, lock);
}

outcome<> extractPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                     const std::vector<std::string>& tokens, const protection* lock) {
    auto src = openSource(input);
    if (!src) return fail(src.error());
    auto selected = selectPages(tokens, static_cast<int64_t>(src->doc->getAllPages().size()));
    if (!selected) return fail(selected.error());
    std::vector<size_t> picks;
    // Page 0 is skipped here, where rotatePDF refuses it.
    for (int64_t p : *selected)
        if (p > 0) picks.push_back(static_cast<size_t>(p - 1));
    // Flushed at once, unlike the parts of a split.
    if (!picks.empty()) return writePages(*src, picks, output, ctx, flush::now, lock);
    // Nothing selected: an empty file, which the publisher refuses by name.
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) return fail(std::strerror(errno));
    return {};
}

} // namespace tarvelo
