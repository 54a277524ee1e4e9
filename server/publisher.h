// Placing results in the target folder, all-or-nothing per request.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "server/error.h"

// The success reply of every conversion.
struct result {
    std::vector<std::string> files;  // full paths in saving order; null when empty
    std::string dir;
    std::string note;                // left out when empty

    nlohmann::ordered_json json() const;
};

// jsonOut of the result.
void replyResult(httplib::Response& w, const result& r);

// The first free path in folder for name: name, then "stem (2).ext", ...
std::string uniquePath(const std::string& folder, const std::string& name);

// Renames, or copies through a ".part" file where renaming can't work.
// Never replaces an existing target.
outcome<> moveFile(const std::string& source, const std::string& target);

// moveFile that tells a taken target apart: false, and nothing moved, when
// something already exists under target.
outcome<bool> moveNoReplace(const std::string& source, const std::string& target);

// "couldn't save to %s. Check that the folder exists, ... (%v)"
error saveErr(const std::string& folder, const error& e);

struct publisher {
    std::vector<std::string> files;  // what add placed, in order
    std::vector<std::string> dirs;   // what mkdir made, in order

    // Checks the produced file (exists, not empty, a PDF with pages when the
    // target ends in .pdf) and moves it to target, or to the next free name
    // when something appeared under target in the meantime.
    outcome<> add(const std::string& produced, const std::string& target);
    outcome<> mkdir(const std::string& folder);
    // Removes all that was placed, then the made folders that are empty.
    void rollback();
};
