/*
 * Runs preparePDF over a list of inputs on the shared thread pool and hands the outcomes back in
 * input order. The constructor queues tasks; each claims the lowest unstarted index under one
 * mutex, prepares it unlocked, stores the outcome in its slot and wakes the waiters. take, finish
 * and keptLock block on those slots. The destructor closes the shared state and waits for running
 * inputs, because tasks use the caller's context and vectors by reference.
 */
#include "pdftools/preparer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/platform.h"
#include "base/workqueue.h"

namespace tarvelo {

// Shared with the pool's tasks, which may outlive the preparer: once it is
// closed they leave the request's context and inputs alone.
struct preparer::state {
    const convCtx& ctx;
    const std::vector<std::string>& paths;
    const std::vector<std::string>& names;
    const std::vector<std::string>& passwords;
    const keepDocs keep;
    // Called from pool threads without mu, so it has to bear concurrent calls.
    const std::function<checkScope(size_t)> scopeOf;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::optional<outcome<preparedPDF>>> done;
    size_t next = 0;
    // Lowest failed index so far, or the number of inputs while none has failed.
    size_t firstFailure;
    size_t running = 0;
    bool closed = false;

    state(const convCtx& c, const std::vector<std::string>& p, const std::vector<std::string>& n,
          const std::vector<std::string>& pw, keepDocs k, std::function<checkScope(size_t)> scope)
        : ctx(c), paths(p), names(n), passwords(pw), keep(k), scopeOf(std::move(scope)), done(p.size()),
          firstFailure(p.size()) {}

    // Blocks for good on an input that is never started, so inputs are asked for in order, up to
    // the first failure. The reference outlasts the lock because a slot is filled once and done is
    // cleared only by the destructor.
    outcome<preparedPDF>& wait(size_t i) {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return done[i].has_value(); });
        return *done[i];
    }
};

namespace {

// Prepares the next input in order, then queues itself again behind the
// other requests' work. None after a failed input is started.
void prepareNext(const std::shared_ptr<preparer::state>& s) {
    size_t i;
    {
        std::lock_guard lock(s->mu);
        if (s->closed || s->next >= s->done.size() || s->next > s->firstFailure) return;
        i = s->next++;
        ++s->running;
        s->ctx.report(static_cast<double>(i) / static_cast<double>(s->done.size()),
                      "checking " + s->names[i] + " (" + std::to_string(i + 1) + " of " +
                          std::to_string(s->done.size()) + ")");
    }
    // Nothing may escape into the pool: an exception would end the program.
    auto one = [&]() -> outcome<preparedPDF> {
        try {
            auto r = preparePDF(s->ctx, s->paths[i], s->names[i], s->passwords[i], s->scopeOf(i));
            if (r && s->keep == keepDocs::no) r->doc.reset();
            return r;
        } catch (const std::exception& e) {
            return fail(error(e.what()));
        }
    }();
    bool more;
    {
        std::lock_guard lock(s->mu);
        // Inputs finish in any order, hence the minimum. If 2 fails while 3 and 4 run, next is 5,
        // past firstFailure, so nothing more starts; 0 and 1 were claimed earlier and still get
        // their outcomes.
        if (!one) s->firstFailure = std::min(s->firstFailure, i);
        s->done[i].emplace(std::move(one));
        --s->running;
        more = !s->closed && s->next < s->done.size() && s->next <= s->firstFailure;
    }
    s->changed.notify_all();
    if (more) sharedPool().run([s] { prepareNext(s); });
}

} // namespace

preparer::preparer(const convCtx& ctx, const std::vector<std::string>& paths, const std::vector<std::string>& names,
                   const std::vector<std::string>& passwords, keepDocs keep,
                   std::function<checkScope(size_t)> scopeOf)
    : s_(std::make_shared<state>(ctx, paths, names, passwords, keep, std::move(scopeOf))) {
    if (keep == keepDocs::yes) raiseOpenFileLimit();
    // 3 inputs on 8 threads queue 3 tasks; 20 inputs queue 8, which requeue themselves.
    for (size_t k = 0; k < std::min(paths.size(), sharedPool().threads()); ++k) sharedPool().run([s = s_] { prepareNext(s); });
}

preparer::~preparer() {
    std::unique_lock lock(s_->mu);
    s_->closed = true;
    // Waiting releases mu, which running tasks need to store their outcomes. A task still queued
    // finds closed set and returns before it touches the caller's references.
    s_->changed.wait(lock, [&] { return s_->running == 0; });
    // Documents nobody took go here, not on the pool.
    s_->done.clear();
}

outcome<std::unique_ptr<QPDF>> preparer::take(size_t i) {
    auto& one = s_->wait(i);
    if (!one) return fail(one.error());
    // Moves only the document out; note, pages and lock stay in the slot, so finish still works
    // afterwards. A second take, or one under keepDocs::no, gives a null pointer.
    return std::move(one->doc);
}

outcome<preparedInputs> preparer::finish() {
    preparedInputs found;
    for (size_t i = 0; i < s_->done.size(); ++i) {
        auto& one = s_->wait(i);
        if (!one) return fail(one.error());
        if (!one->note.empty()) found.notes.push_back(one->note);
        found.pages.push_back(one->pages);
        found.locks.push_back(one->lock);
    }
    return found;
}

outcome<std::optional<protection>> preparer::keptLock() {
    auto found = finish();
    if (!found) return fail(found.error());
    auto first = firstProtected(found->locks);
    if (!first) return std::nullopt;
    return std::move(found->locks[*first]);
}

outcome<preparedInputs> preparePDFs(const convCtx& ctx, const std::vector<std::string>& paths,
                                    const std::vector<std::string>& names, const std::vector<std::string>& passwords,
                                    checkScope scope) {
    // The temporary preparer is destroyed after finish has built its result, so on a failure this
    // still waits for the inputs already running.
    return preparer(ctx, paths, names, passwords, keepDocs::no, [scope](size_t) { return scope; }).finish();
}

} // namespace tarvelo
