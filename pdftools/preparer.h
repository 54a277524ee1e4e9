// Preparing many inputs side by side, ahead of a tool that takes them one
// after the other. Whatever the timing, the outcome is that of preparing
// them in order: the first input in order that fails decides the error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdftools/prepare.h"

namespace tarvelo {

enum class keepDocs { no, yes };

// What preparing the inputs found, in input order.
struct preparedInputs {
    std::vector<std::string> notes;  // of rescued inputs
    std::vector<size_t> pages;       // of every input
    std::vector<std::optional<protection>> locks;  // of every input: what its results keep
};

// Prepares on one pool of threads, as many as there are cores, shared by
// every request; requests take turns on it input by input.
class preparer {
public:
    // Starts preparing at once. passwords holds one per input, "" for
    // none; scopeOf(i) tells how much of input i the tool carries. Kept
    // documents can be taken by the tool; then every input may be open at
    // the same time.
    preparer(const convCtx& ctx, const std::vector<std::string>& paths, const std::vector<std::string>& names,
             const std::vector<std::string>& passwords, keepDocs keep,
             std::function<checkScope(size_t)> scopeOf = [](size_t) { return checkScope::document; });
    // Waits for the inputs being prepared; those not started never are.
    ~preparer();
    preparer(const preparer&) = delete;
    preparer& operator=(const preparer&) = delete;

    // Input i's document once it is prepared, or its failure. Only for an
    // input whose predecessors all succeeded.
    outcome<std::unique_ptr<QPDF>> take(size_t i);
    // Waits for the inputs up to the first failure: what they were found
    // to be, or that failure.
    outcome<preparedInputs> finish();
    // What a document made from all the inputs keeps: the protection of the
    // first protected input (firstProtected), once every input is prepared.
    outcome<std::optional<protection>> keptLock();

    struct state;

private:
    std::shared_ptr<state> s_;
};

// Prepares every input, each within scope; returns what they were found to
// be, or the failure of the first input in order that fails.
outcome<preparedInputs> preparePDFs(const convCtx& ctx, const std::vector<std::string>& paths,
                                    const std::vector<std::string>& names, const std::vector<std::string>& passwords,
                                    checkScope scope = checkScope::document);

} // namespace tarvelo
