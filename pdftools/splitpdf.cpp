#include "pdftools/splitpdf.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/folders.h"
#include "base/workqueue.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/resources.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

// The source, ready for copying pages out of it: inherited attributes moved
// onto the pages and the resources that pages share cut to what each page
// uses, so that a copied page pulls in only its own fonts and images. Its
// form is looked at once for all the parts.
struct source {
    std::unique_ptr<QPDF> doc;
    std::unique_ptr<QPDFAcroFormDocumentHelper> form;
};

outcome<source> openSource(const std::string& input) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    source src{std::move(*doc), nullptr};
    auto ready = pdfCall([&]() -> outcome<> {
        normaliseRotations(*src.doc);
        QPDFPageDocumentHelper(*src.doc).pushInheritedAttributesToPage();
        cutResources(*src.doc, pagesSharingResources(src.doc->getAllPages()));
        src.form = std::make_unique<QPDFAcroFormDocumentHelper>(*src.doc);
        return {};
    });
    if (!ready) return fail(ready.error());
    return src;
}

// Copies the pages (indexes into src's page list) into a new document at
// output, with their annotations and form fields, declaring src's version.
outcome<> writePages(source& from, const std::vector<size_t>& picks, const std::string& output, const convCtx& ctx,
                     flush when, const protection* lock) {
    return pdfCall([&]() -> outcome<> {
        QPDF& src = *from.doc;
        QPDF out;
        out.emptyPDF();
        if (auto [major, minor] = pdfVersion(src); std::pair(major, minor) > std::pair(1, 5))
            out.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + std::to_string(major) + "." +
                                                                           std::to_string(minor)));
        QPDFAcroFormDocumentHelper outForm(out);
        QPDFPageDocumentHelper outPages(out);
        const auto& pages = src.getAllPages();
        for (size_t i : picks) {
            if (auto c = ctx.check(); !c) return c;
            outPages.addPage(QPDFPageObjectHelper(pages.at(i)), false);
            if (from.form->hasAcroForm())
                outForm.fixCopiedAnnotations(out.getAllPages().back(), pages.at(i), *from.form);
        }
        return writePDF(out, output, ctx, when, lock);
    });
}

std::string stemOf(const std::string& path) {
    std::string name = fileOf(path);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
    return name;
}

// The sources of parts written side by side: a document is read by one
// thread at a time, so each thread that writes parts opens its own.
class sourcePerThread {
public:
    explicit sourcePerThread(const std::string& input) : input_(input) {}
    ~sourcePerThread() {
        for (auto& [thread, src] : open_) closeLater(std::move(src.doc));
    }
    sourcePerThread(const sourcePerThread&) = delete;
    sourcePerThread& operator=(const sourcePerThread&) = delete;

    // The calling thread's source, opened on its first call.
    outcome<source*> mine() {
        const auto me = std::this_thread::get_id();
        {
            std::lock_guard lock(mu_);
            if (auto it = open_.find(me); it != open_.end()) return &it->second;
        }
        auto src = openSource(input_);
        if (!src) return fail(src.error());
        std::lock_guard lock(mu_);
        return &open_.emplace(me, std::move(*src)).first->second;
    }

private:
    const std::string input_;
    std::mutex mu_;
    std::map<std::thread::id, source> open_;
};

// Below this many parts, the request's thread writes them all: opening the
// source again for another thread would cost more than it saves.
constexpr size_t sideBySideParts = 16;

} // namespace

outcome<> splitPDF(const convCtx& ctx, const std::string& input, const std::string& folder, int64_t n,
                   const protection* lock) {
    sourcePerThread sources(input);
    auto first = sources.mine();
    if (!first) return fail(first.error());
    const size_t count = (*first)->doc->getAllPages().size();
    const size_t step = static_cast<size_t>(n), parts = (count + step - 1) / step;
    const std::string stem = folder + "/" + stemOf(input) + "_";
    auto writePart = [&](size_t part) -> outcome<> {
        auto src = sources.mine();
        if (!src) return fail(src.error());
        const size_t from = part * step, thru = std::min(count - 1, from + step - 1);
        std::vector<size_t> picks;
        for (size_t i = from; i <= thru; ++i) picks.push_back(i);
        std::string label = std::to_string(from + 1);
        if (thru > from) label += "-" + std::to_string(thru + 1);
        const convCtx writing = ctx.part(static_cast<double>(part) / static_cast<double>(parts),
                                         static_cast<double>(part + 1) / static_cast<double>(parts),
                                         "part " + std::to_string(part + 1) + " of " + std::to_string(parts));
        return writePages(**src, picks, stem + label + ".pdf", writing, flush::later, lock);
    };
    if (parts < sideBySideParts) {
        for (size_t part = 0; part < parts; ++part)
            if (auto ok = writePart(part); !ok) return ok;
        return {};
    }
    // Whatever the timing, the failure reported is that of the first part
    // in order that failed.
    std::mutex mu;
    std::optional<std::pair<size_t, error>> failed;
    onEveryCore(parts, [&](size_t part) {
        auto ok = writePart(part);
        if (ok) return true;
        std::lock_guard guard(mu);
        if (!failed || part < failed->first) failed.emplace(part, ok.error());
        return false;
    });
    if (failed) return fail(failed->second);
    return {};
}

outcome<> extractPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                     const std::vector<std::string>& tokens, const protection* lock) {
    auto src = openSource(input);
    if (!src) return fail(src.error());
    auto selected = selectPages(tokens, static_cast<int64_t>(src->doc->getAllPages().size()));
    if (!selected) return fail(selected.error());
    std::vector<size_t> picks;
    for (int64_t p : *selected)
        if (p > 0) picks.push_back(static_cast<size_t>(p - 1));
    if (!picks.empty()) return writePages(*src, picks, output, ctx, flush::now, lock);
    // Nothing selected: an empty file, which the publisher refuses by name.
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) return fail(std::strerror(errno));
    return {};
}

} // namespace tarvelo
