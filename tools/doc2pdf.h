// Documents to PDF: office documents, spreadsheets and presentations turned
// into PDFs by the office suite, one each or, with "combine", all in one.
#pragma once

#include "base/error.h"
#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// Form fields: "files", "fitWidth" and "combine" ("true" or "false"),
// "password<i>", "outDir".
outcome<reply> handleDocumentsToPDF(const request& r);

} // namespace tarvelo
