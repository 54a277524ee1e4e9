// Upload intake: a request's multipart form streamed into a fresh work
// folder under the size limits, and the folder the results go to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/workdir.h"
#include "server/request.h"

namespace tarvelo {

// What saveUploads took in. The work folder goes away with this value.
struct uploads {
    std::optional<workDir> work;
    std::vector<std::string> paths;   // stored paths: work/000.pdf, work/001.jpg, ...
    std::vector<std::string> names;   // the uploads' own names, same order
    std::vector<std::pair<std::string, std::string>> fields;  // plain form fields in body order

    // An upload of a field other than "files", such as a watermark's
    // picture: stored beside them, not among paths.
    struct part {
        std::string field, path, name;
    };
    std::vector<part> others;

    // The first upload of field, if any.
    const part* other(std::string_view field) const;

    // The first value of a plain field, or "".
    std::string field(std::string_view name) const;
    // Each upload's password: field "password<i>" for the upload at index
    // i (from 0), "" where there is none. Kept in memory only.
    std::vector<std::string> passwords() const;
};

// Streams the form's uploads (those of field "files" in paths) into a new work folder "tarvelo-*"
// (1 GiB body limit, at most 1000 parts). A failure removes the folder.
outcome<uploads> saveUploads(const request& r);

// validDir of the form's "outDir".
std::string targetDir(const uploads& u);

// dir when it is an existing folder, else the default output folder, made
// when missing.
std::string validDir(const std::string& dir);

} // namespace tarvelo
