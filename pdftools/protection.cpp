/*
 * Moves a PDF's passwords and permissions from an opened input, or from a user's choices, into a
 * writer that encrypts with them. protectionOf fills a protection from qpdf's view of the file and
 * chosenProtection fills one from three strings; protect then hands it to the writer and must run
 * before the writer writes. Both sources make up a random owner password when they have none, and
 * return an error if that fails.
 */
#include "pdftools/protection.h"

#include <algorithm>

#include "base/platform.h"
#include "base/text.h"

namespace tarvelo {

outcome<std::optional<protection>> protectionOf(QPDF& pdf, const std::string& password) {
    int revision = 0, permissions = 0;
    if (!pdf.isEncrypted(revision, permissions)) return std::nullopt;
    protection p;
    if (pdf.ownerPasswordMatched()) {
        p.owner = password;
        // Before AES-256 the owner password unlocks the user password;
        // after it, that is unknown, and the given one stands in for it.
        const bool recovered = revision < 5 && !pdf.userPasswordMatched();
        // A password that matches as both owner and user is already the user password, so nothing
        // needs recovering then.
        p.user = recovered ? pdf.getTrimmedUserPassword() : password;
    } else {
        // Opened as user only. An empty owner password would let anyone open the result as owner,
        // so a random one keeps the permissions binding.
        auto fresh = randomHex(16);
        if (!fresh) return fail(fresh.error());
        p.user = password;
        p.owner = std::move(*fresh);
    }
    // qpdf answers these from the file's permission bits even when it was opened as owner, so the
    // restrictions carry over in that case too.
    p.accessibility = pdf.allowAccessibility();
    p.extract = pdf.allowExtractAll();
    p.assemble = pdf.allowModifyAssembly();
    p.annotate = pdf.allowModifyAnnotation();
    p.fillForms = pdf.allowModifyForm();
    p.modifyOther = pdf.allowModifyOther();
    // High resolution is asked first because it implies low; the other way round, full printing
    // would come out as low.
    p.print = pdf.allowPrintHighRes() ? qpdf_r3p_full : pdf.allowPrintLowRes() ? qpdf_r3p_low : qpdf_r3p_none;
    QPDFObjectHandle meta = pdf.getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
    // A missing entry means true in PDF; only an explicit false leaves the metadata unencrypted.
    p.encryptMetadata = !meta.isBool() || meta.getBoolValue();
    return p;
}

void protect(QPDFWriter& w, const protection& p) {
    // Six bools in a row go by position: two swapped would still compile and grant the wrong
    // rights.
    w.setR6EncryptionParameters(p.user.c_str(), p.owner.c_str(), p.accessibility, p.extract, p.assemble, p.annotate,
                                p.fillForms, p.modifyOther, p.print, p.encryptMetadata);
}

std::optional<size_t> firstProtected(const std::vector<std::optional<protection>>& locks) {
    for (size_t i = 0; i < locks.size(); ++i)
        if (locks[i]) return i;
    return std::nullopt;
}

std::string keptNote(const std::string& name) { return quote(name) + " kept its password"; }

namespace {

// Each permission: its name in a form and what granting it sets.
struct permission {
    std::string name;
    void (*grant)(protection&);
};

// Grants only add rights, so order and repeats don't matter: "print" after "print-high" leaves
// full printing in place.
const std::vector<permission>& permissions() {
    static const std::vector<permission> all = {
        {"print", [](protection& p) { if (p.print == qpdf_r3p_none) p.print = qpdf_r3p_low; }},
        {"print-high", [](protection& p) { p.print = qpdf_r3p_full; }},
        {"copy", [](protection& p) { p.extract = true; }},
        {"edit", [](protection& p) { p.modifyOther = true; }},
        {"forms", [](protection& p) { p.fillForms = true; }},
        {"comment", [](protection& p) { p.annotate = true; }},
        {"assemble", [](protection& p) { p.assemble = true; }},
    };
    return all;
}

// qpdf takes passwords as C strings: "right\0tail" would be "right".
outcome<> noNul(const std::string& password, const std::string& which) {
    if (password.find('\0') == std::string::npos) return {};
    return fail(which + " can't contain a NUL character");
}

} // namespace

outcome<protection> chosenProtection(const std::string& open, const std::string& owner, const std::string& allow) {
    if (auto ok = noNul(open, "the password to open"); !ok) return fail(ok.error());
    if (auto ok = noNul(owner, "the owner password"); !ok) return fail(ok.error());
    // The owner password opens a PDF with every permission: the same as
    // the password to open, it would leave nothing restricted.
    if (!open.empty() && owner == open)
        return fail("the owner password is the same as the password to open, so the permissions would hold for no "
                    "one. Choose another owner password, or leave it empty");
    protection p;
    p.user = open;
    p.owner = owner;
    if (p.owner.empty()) {
        auto fresh = randomHex(16);
        if (!fresh) return fail(fresh.error());
        p.owner = std::move(*fresh);
    }
    // A new protection allows everything, so the rights are cleared before the names grant them
    // back. Accessibility keeps its default, true.
    p.extract = p.assemble = p.annotate = p.fillForms = p.modifyOther = false;
    p.print = qpdf_r3p_none;
    size_t from = 0;
    // The <= lets an empty last piece through, to be skipped as an empty name. "print, copy" has
    // 11 characters: the first comma is at 5, the second search ends at 11, and from becomes 12,
    // which ends the loop.
    while (from <= allow.size()) {
        size_t comma = std::min(allow.find(',', from), allow.size());
        const std::string name(trimSpace(std::string_view(allow).substr(from, comma - from)));
        from = comma + 1;
        if (name.empty()) continue;
        auto known = std::find_if(permissions().begin(), permissions().end(),
                                  [&](const permission& k) { return k.name == name; });
        if (known == permissions().end())
            return fail("couldn't read permission " + quote(name) +
                        ": use print, print-high, copy, edit, forms, comment or assemble");
        known->grant(p);
    }
    return p;
}

// Print holds one level, so at most one printing phrase is added. Accessibility gets no word even
// when it is granted.
std::vector<std::string> allowedWords(const protection& p) {
    std::vector<std::string> words;
    if (p.print == qpdf_r3p_full) words.push_back("printing in high quality");
    if (p.print == qpdf_r3p_low) words.push_back("printing");
    if (p.extract) words.push_back("copying");
    if (p.modifyOther) words.push_back("editing");
    if (p.fillForms) words.push_back("filling forms");
    if (p.annotate) words.push_back("commenting");
    if (p.assemble) words.push_back("assembling pages");
    return words;
}

} // namespace tarvelo
