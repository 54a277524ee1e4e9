// Protect and Unlock: a PDF written again whole, under a new protection or
// none at all.
#pragma once

#include <string>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

// Writes input to output encrypted with lock; whatever protection input
// had is dropped. An input that needs a password to open must come
// decrypted (preparePDF).
outcome<> protectPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                     const protection& lock);

// Writes input to output without its encryption and gives true, where
// input is still encrypted: one that an owner password alone restricts
// opens without a password. One that preparePDF already decrypted is left
// as it is: false, and nothing written.
outcome<bool> unlockPDF(const convCtx& ctx, const std::string& input, const std::string& output);

} // namespace tarvelo
