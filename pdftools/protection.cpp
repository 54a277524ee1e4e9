#include "pdftools/protection.h"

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
        p.user = recovered ? pdf.getTrimmedUserPassword() : password;
    } else {
        auto fresh = randomHex(16);
        if (!fresh) return fail(fresh.error());
        p.user = password;
        p.owner = std::move(*fresh);
    }
    p.accessibility = pdf.allowAccessibility();
    p.extract = pdf.allowExtractAll();
    p.assemble = pdf.allowModifyAssembly();
    p.annotate = pdf.allowModifyAnnotation();
    p.fillForms = pdf.allowModifyForm();
    p.modifyOther = pdf.allowModifyOther();
    p.print = pdf.allowPrintHighRes() ? qpdf_r3p_full : pdf.allowPrintLowRes() ? qpdf_r3p_low : qpdf_r3p_none;
    QPDFObjectHandle meta = pdf.getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
    p.encryptMetadata = !meta.isBool() || meta.getBoolValue();
    return p;
}

void protect(QPDFWriter& w, const protection& p) {
    w.setR6EncryptionParameters(p.user.c_str(), p.owner.c_str(), p.accessibility, p.extract, p.assemble, p.annotate,
                                p.fillForms, p.modifyOther, p.print, p.encryptMetadata);
}

std::optional<size_t> firstProtected(const std::vector<std::optional<protection>>& locks) {
    for (size_t i = 0; i < locks.size(); ++i)
        if (locks[i]) return i;
    return std::nullopt;
}

std::string keptNote(const std::string& name) { return quote(name) + " kept its password"; }

} // namespace tarvelo
