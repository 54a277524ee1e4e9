// The common start of the tools that work on each uploaded PDF in turn:
// intake, the request time limit, preparation of every input, target folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/check.h"
#include "pdftools/protection.h"
#include "server/intake.h"
#include "server/request.h"

namespace tarvelo {

struct pdfInputs {
    uploads in;
    convCtx ctx;
    std::vector<std::string> notes;  // of rescued inputs
    std::string dir;                 // the target folder
    std::vector<size_t> pages;       // of each input
    std::vector<std::optional<protection>> locks;  // of each input: what its results keep
    // The protection input i's results keep, if any.
    const protection* lock(size_t i) const { return locks[i] ? &*locks[i] : nullptr; }
};

// The share of a tool's work that preparing its inputs takes.
inline constexpr double preparedShare = 0.3;

// Whether a tool's results keep the protection of their inputs, or the
// tool gives them one of its own (Protect) or none (Unlock).
enum class keptLocks { yes, no };

// Takes the uploads in and prepares them, each as far as scope says the
// tool carries it; notes tells of the rescued inputs, then, where kept is
// yes, of the protected ones, whose results keep their protection. check,
// when given, looks at the form before the time limit is taken and any
// input is examined.
outcome<pdfInputs> takePDFs(const request& r, const std::function<outcome<>(const uploads&)>& check = {},
                            checkScope scope = checkScope::document, keptLocks kept = keptLocks::yes);

// takePDFs for a tool whose form read(uploads) reads into form, before the
// time limit is taken and any input is examined.
template <class Form, class Read>
outcome<pdfInputs> takePDFsAndForm(const request& r, Form& form, Read read) {
    return takePDFs(r, [&](const uploads& in) -> outcome<> {
        auto got = read(in);
        if (!got) return fail(got.error());
        form = std::move(*got);
        return {};
    });
}

// The context for a tool's work on input i, after the preparation, with
// its share of the rest by size, and reports that read "doing name, …".
convCtx inputPart(const pdfInputs& job, size_t i, const std::string& doing);

} // namespace tarvelo
