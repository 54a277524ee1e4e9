// Writing a part is the only true measure of its size, and the costly
// step, so the candidates come from an estimate: each page's objects with
// their stored sizes, those shared within the part counted once, scaled by
// what the writes of the parts before it measured. A part is written again
// only when the estimate was wrong: too long, or short of a page that the
// corrected estimate says would still fit.
#include "pdftools/splitsize.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "base/limits.h"
#include "pdftools/splitsource.h"

namespace tarvelo {

namespace {

// The indirect objects a page draws on, each with about the bytes it takes
// in a file; other pages, the page tree and the catalog left out.
using objectSizes = std::vector<std::pair<QPDFObjGen, double>>;

bool outsidePage(QPDFObjectHandle h) {
    if (!h.isDictionary()) return false;
    QPDFObjectHandle type = h.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") || type.isNameAndEquals("/Catalog");
}

objectSizes reachOf(QPDFObjectHandle page) {
    objectSizes out;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo{page};
    while (!todo.empty()) {
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (h.isIndirect()) {
            if (!seen.insert(h.getObjGen()).second || (h.getObjGen() != page.getObjGen() && outsidePage(h))) continue;
            double bytes = 0;
            if (h.isStream()) {
                QPDFObjectHandle length = h.getDict().getKey("/Length");
                bytes = static_cast<double>(h.getDict().unparseResolved().size()) +
                        (length.isInteger() ? static_cast<double>(length.getIntValue()) : 0);
            } else {
                bytes = static_cast<double>(h.unparseResolved().size());
            }
            out.emplace_back(h.getObjGen(), bytes);
        }
        QPDFObjectHandle body = h.isStream() ? h.getDict() : h;
        if (body.isDictionary()) {
            for (auto& [key, value] : body.ditems())
                if (key != "/Parent") todo.push_back(value);
        } else if (body.isArray()) {
            for (auto& item : body.aitems()) todo.push_back(item);
        }
    }
    return out;
}

// What a document costs beyond its pages' objects: header, catalog, page
// tree, cross-reference stream.
constexpr double overhead = 1024;

// The estimated size of the part from a page on, grown a page at a time.
class partEstimate {
public:
    partEstimate(const std::vector<objectSizes>& reach, size_t from) : reach_(reach), from_(from) {}

    // Of the pages from the first up to end (not included).
    double upTo(size_t end) {
        while (from_ + sums_.size() < end) {
            double sum = sums_.empty() ? overhead : sums_.back();
            for (const auto& [og, bytes] : reach_[from_ + sums_.size()])
                if (in_.insert(og).second) sum += bytes;
            sums_.push_back(sum);
        }
        return sums_[end - from_ - 1];
    }

private:
    const std::vector<objectSizes>& reach_;
    const size_t from_;
    std::vector<double> sums_;
    std::set<QPDFObjGen> in_;
};

} // namespace

outcome<std::vector<sizedPart>> splitBySize(const convCtx& ctx, const std::string& input, const std::string& folder,
                                            uint64_t maxBytes, const protection* lock) {
    auto opened = openSource(input);
    if (!opened) return fail(opened.error());
    source& src = *opened;
    const std::string trying = folder + "/trying.pdf";
    auto parts = pdfCall([&]() -> outcome<std::vector<sizedPart>> {
        const auto& pages = src.doc->getAllPages();
        const size_t n = pages.size();
        std::vector<objectSizes> reach;
        reach.reserve(n);
        for (const auto& page : pages) reach.push_back(reachOf(page));
        const auto limit = static_cast<double>(maxBytes);
        double scale = 1;  // measured size over estimated size, of the last part written
        std::vector<sizedPart> out;
        for (size_t start = 0; start < n;) {
            if (out.size() == resultFileLimit)
                return fail("parts of at most that size would make more than " + std::to_string(resultFileLimit) +
                            " files, more than one result may hold. Choose a larger size");
            const convCtx writing = ctx.part(static_cast<double>(start) / static_cast<double>(n), 1,
                                             "part " + std::to_string(out.size() + 1));
            partEstimate est(reach, start);
            // Parts up to lo pages' end are known to fit, from hi on known not to.
            size_t lo = start, hi = n + 1, misses = 0;
            sizedPart part;
            while (lo + 1 < hi) {
                size_t end = lo + 1;
                while (end + 1 < hi && scale * est.upTo(end + 1) <= limit) ++end;
                // An estimate that keeps missing gives way to halving.
                if (misses >= 2) end = std::min(end, lo + (hi - lo) / 2);
                std::vector<size_t> picks;
                for (size_t p = start; p < end; ++p) picks.push_back(p);
                if (auto ok = writePages(src, picks, trying, writing, flush::later, lock); !ok) return fail(ok.error());
                const uint64_t bytes = std::filesystem::file_size(trying);
                scale = static_cast<double>(bytes) / est.upTo(end);
                const std::string path = folder + "/" + std::to_string(out.size() + 1) + ".pdf";
                if (bytes <= maxBytes || end == start + 1) {
                    if (std::rename(trying.c_str(), path.c_str()) != 0) return fail(sysError(errno));
                    part = {start + 1, end, bytes, path};
                }
                if (bytes > maxBytes) {
                    hi = end;
                    ++misses;
                    continue;
                }
                lo = end;
                // The corrected estimate is trusted to say that no further page fits.
                if (end < n && scale * est.upTo(end + 1) > limit) hi = end + 1;
            }
            out.push_back(part);
            start = part.thru;
        }
        return out;
    });
    std::error_code gone;
    std::filesystem::remove(trying, gone);
    return parts;
}

} // namespace tarvelo
