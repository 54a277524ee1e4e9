#pragma once

#include <httplib.h>

#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <vector>

#include "server/error.h"
#include "server/intake.h"
#include "server/request.h"

// "/api/merge": the uploaded PDFs, in order, as one PDF in the output folder.
void handleMerge(const request& r, httplib::Response& w);

// Joins the documents, opened from the files at paths, into out: the first
// is the base document, the others add their pages, form fields and
// name-tree entries, and each gets a closed top-level bookmark titled with
// its stored file name. names are the inputs' names as sent.
outcome<> mergePDFs(const convCtx& ctx, std::vector<std::unique_ptr<QPDF>> docs, const std::vector<std::string>& paths,
                    const std::vector<std::string>& names, const std::string& out);
