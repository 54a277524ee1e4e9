/*
 * Encrypts each uploaded PDF under one set of passwords and permissions. The form is turned into a
 * single protection while the job is taken; the loop then writes each input to a work file under
 * it and adds that to the publisher. Commit comes after the loop, so a failure on any input
 * returns before it. The reply tells what is allowed and which inputs had a password before.
 */
#include "tools/protect.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/lockpdf.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

// "allowed: printing, copying and commenting"
std::string allowedNote(const protection& lock) {
    const auto words = allowedWords(lock);
    if (words.empty()) return "nothing allowed but reading";
    std::string note = "allowed: " + words[0];
    // The last word is joined with "and" and those between with commas, so two words get no comma.
    for (size_t i = 1; i < words.size(); ++i) note += (i + 1 == words.size() ? " and " : ", ") + words[i];
    return note;
}

} // namespace

outcome<reply> handleProtect(const request& r) {
    protection lock;
    auto job = takePDFs(
        r,
        [&](const uploads& in) -> outcome<> {
            auto chosen = chosenProtection(in.field("openPassword"), in.field("ownerPassword"), in.field("allow"));
            if (!chosen) return chosen.error();
            lock = std::move(*chosen);
            return {};
        },
        checkScope::objects, keptLocks::no);
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    // The results carry the new protection, so their pages are counted with it and not with the
    // inputs' old locks.
    const std::vector<std::optional<protection>> results{lock};
    publisher pub([&](const std::string& p) { return countLockedPages(p, results); }, r.gone);
    std::vector<std::string> told{allowedNote(lock)};
    for (size_t i = 0; i < in.paths.size(); ++i) {
        std::string out = in.work->file("p" + std::to_string(i) + ".pdf");
        auto done = protectPDF(inputPart(*job, i, "protecting"), in.paths[i], out, lock);
        if (!done) return error::wrap("protecting " + quote(in.names[i]) + " failed: ", done.error());
        if (auto ok = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - protected.pdf")); !ok)
            return ok.error();
        if (locks[i]) told.push_back(quote(in.names[i]) + " had a password, now replaced");
    }
    if (auto done = pub.commit(); !done) return done.error();
    told.insert(told.end(), notes.begin(), notes.end());
    // The user password alone decides the wording; an owner password doesn't change it.
    const std::string sentence =
        lock.user.empty() ? "protected with AES-256, opens without a password" : "protected with AES-256 and a password to open";
    return result{pub.files, dir, withNotes(sentence, told)}.json();
}

} // namespace tarvelo
