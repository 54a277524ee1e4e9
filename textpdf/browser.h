// The print-engine route: a Chromium-family browser, started headless,
// prints an HTML page to PDF.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

// Something exists at path (links followed) and it is not a folder.
bool fileExists(const std::string& path);

// The first of the known Edge, Chrome and Chromium executable names found
// in the folders of pathVar (a PATH value), then in the given folders.
std::string findBrowserIn(const std::string& pathVar, const std::vector<std::string>& folders);

// findBrowserIn with $PATH and the usual install folders; "" when none.
std::string findBrowser();

// Prints page (an HTML file) to out with the browser, using profile as its
// user-data folder, within the request's time limit and a bound that grows
// with the page's size: 30 seconds and 15 more a megabyte, at most 180.
// Success when out is a non-empty file afterwards, whatever the exit.
outcome<> printToPDF(const convCtx& ctx, const std::string& browser, const std::string& page,
                     const std::string& out, const std::string& profile);

} // namespace tarvelo
