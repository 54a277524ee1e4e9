#include "pdftools/preparer.h"

#include <algorithm>

#include "base/platform.h"

preparer::preparer(const convCtx& ctx, const std::vector<std::string>& paths, const std::vector<std::string>& names,
                   keepDocs keep)
    : ctx_(ctx), paths_(paths), names_(names), keep_(keep), done_(paths.size()), firstFailure_(paths.size()) {
    if (keep == keepDocs::yes) raiseOpenFileLimit();
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (size_t k = 0; k < std::min(paths.size(), cores); ++k) workers_.emplace_back([this] { work(); });
}

// Takes the inputs in order; none after a failed one is started.
void preparer::work() {
    for (;;) {
        size_t i;
        {
            std::lock_guard lock(mu_);
            if (next_ >= done_.size() || next_ > firstFailure_) return;
            i = next_++;
        }
        // Nothing may escape the thread: an exception would end the program.
        auto one = [&]() -> outcome<preparedPDF> {
            try {
                auto r = preparePDF(ctx_, paths_[i], names_[i]);
                if (r && keep_ == keepDocs::no) r->doc.reset();
                return r;
            } catch (const std::exception& e) {
                return fail(error(e.what()));
            }
        }();
        std::lock_guard lock(mu_);
        if (!one) firstFailure_ = std::min(firstFailure_, i);
        done_[i].emplace(std::move(one));
        ready_.notify_all();
    }
}

outcome<preparedPDF>& preparer::wait(size_t i) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return done_[i].has_value(); });
    return *done_[i];
}

outcome<std::unique_ptr<QPDF>> preparer::take(size_t i) {
    auto& one = wait(i);
    if (!one) return fail(one.error());
    return std::move(one->doc);
}

outcome<preparedInputs> preparer::finish() {
    preparedInputs found;
    for (size_t i = 0; i < done_.size(); ++i) {
        auto& one = wait(i);
        if (!one) return fail(one.error());
        if (!one->note.empty()) found.notes.push_back(one->note);
        found.pages.push_back(one->pages);
    }
    return found;
}

outcome<preparedInputs> preparePDFs(const convCtx& ctx, const std::vector<std::string>& paths,
                                              const std::vector<std::string>& names) {
    return preparer(ctx, paths, names, keepDocs::no).finish();
}
