// The protection a PDF input came with, put back on every PDF made from
// it: its passwords and permissions, always as AES-256. Passwords live in
// memory only; they reach no message, no log and no file but the results.
#pragma once

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvelo {

struct protection {
    std::string user;   // "" when the file opens without a password
    std::string owner;  // the one given when it opened the file as owner, else a fresh random one
    bool accessibility = true;
    bool extract = true;
    bool assemble = true;
    bool annotate = true;
    bool fillForms = true;
    bool modifyOther = true;
    qpdf_r3_print_e print = qpdf_r3p_full;
    bool encryptMetadata = true;
};

// The protection of pdf as opened with password ("" for none); nullopt
// when it isn't encrypted. The owner password is kept only when password
// opened the file as owner: the user never had the owner's rights, so a
// result gives none that the input didn't.
outcome<std::optional<protection>> protectionOf(QPDF& pdf, const std::string& password);

// Has w write with p's passwords and permissions, as AES-256.
void protect(QPDFWriter& w, const protection& p);

// The protection a document made from several inputs carries: that of the
// first protected one, given as its index; nullopt when none is.
std::optional<size_t> firstProtected(const std::vector<std::optional<protection>>& locks);

// The note a result gets for the input whose protection it kept.
std::string keptNote(const std::string& name);

// A protection of the user's choosing: open, the password to open ("" for
// none); owner, the owner password ("" for a random one that no one is
// told); allow, permissions separated by commas, of print, print-high,
// copy, edit, forms, comment and assemble (none when empty).
// Reading, and extraction for accessibility, are always allowed.
outcome<protection> chosenProtection(const std::string& open, const std::string& owner, const std::string& allow);

// What p allows a user without the owner password, in words: "printing",
// "copying"…; empty when it allows nothing but reading.
std::vector<std::string> allowedWords(const protection& p);

} // namespace tarvelo
