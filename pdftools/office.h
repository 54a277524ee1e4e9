// Documents to PDF's engine: the office suite, started headless, converts
// documents through its own PDF export. One instance is kept warm between
// requests and serves one request at a time.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

// The suite's programs: soffice, and a Python that holds its UNO bridge.
struct officeSuite {
    std::string soffice, python;
};

// The suite found on $PATH or in its usual install folders, with its
// bridge; empty paths when either is missing.
officeSuite findOffice();

// What the page tells the user to install when findOffice finds nothing.
inline constexpr const char* officePackages =
    "libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui python3-uno";

// The extensions (lower case, with the dot) of the documents the suite
// opens for this tool.
bool isOfficeDocument(const std::string& ext);

// One document to convert: the stored upload, where its PDF goes, its
// name as sent (for messages), the password that opens it ("" for none),
// and whether a spreadsheet's sheets are fitted to the page width.
struct officeJob {
    std::string input, output, name, password;
    bool fitWidth = false;
};

// Converts every job, in order, in one run of the warm instance, started
// when there is none; waits while another request converts. The first
// failure in order ends it, naming its document.
outcome<> officeToPDF(const convCtx& ctx, const std::vector<officeJob>& jobs);

// Stops the warm instance and removes its folder: for the program's end.
void stopOffice();

} // namespace tarvelo
