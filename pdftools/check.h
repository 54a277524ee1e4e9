#pragma once

#include <expected>
#include <string>

#include "server/error.h"
#include "server/intake.h"

struct checkFailure {
    error why;
    bool password = false;  // the document needs a password we don't have
};

// The lenient check of one PDF file (definition in check.cpp).
std::expected<void, checkFailure> checkPDF(const convCtx& ctx, const std::string& path);
