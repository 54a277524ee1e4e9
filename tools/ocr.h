// Make searchable: scanned pages given an invisible text layer.
#pragma once

#include <string>

#include "pdftools/ocrpdf.h"
#include "server/intake.h"
#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/ocr"
outcome<reply> handleOCR(const request& r);

// The form's "languages": installed Tesseract codes joined by "+"; English
// when absent.
outcome<std::string> languagesOf(const uploads& in);

// "3 pages made searchable · 1 page already had text"
std::string ocrNote(const ocrCount& c);

} // namespace tarvelo
