// Every PDF input passes through here before a tool works on it: the header
// version relaxed, a lenient check, password detection, two repair levels.
#pragma once

#include <string>
#include <vector>

#include "server/error.h"
#include "server/intake.h"

// Raises a "%PDF-1.0".."%PDF-1.6" header to 1.7, in place.
outcome<> relaxPDFVersion(const std::string& path);

// Prepares every input in order; returns the notes of rescued inputs.
outcome<std::vector<std::string>> preparePDFs(const convCtx& ctx, const std::vector<std::string>& paths,
                                              const std::vector<std::string>& names);

// Prepares one input; the note is "" when it passed unchanged. On success
// the file at path is the input or its rescued copy.
outcome<std::string> preparePDF(const convCtx& ctx, const std::string& path, const std::string& name);

// The part of an error's text worth showing: at most 160 bytes plus "…".
std::string shortErr(const error& e);
