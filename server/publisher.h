// Placing results in the target folder, all or nothing per request.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/workdir.h"

namespace tarvelo {

// The success reply of every conversion.
struct result {
    std::vector<std::string> files;  // full paths in saving order; null when empty
    std::string dir;
    std::string note;                // left out when empty

    nlohmann::ordered_json json() const;
};

// "couldn't save to %s. Check that the folder exists, ... (%v)"
error saveErr(const std::string& folder, const error& e);

// A save as one transaction: nothing is in place before commit, and what
// commit placed is removed again when it fails, on every path out of a
// save loop, an exception included. A new folder is built in a hidden
// staging folder beside it and appears whole, its files flushed to the
// disk all at once and then one rename, on commit. Loose files wait in a
// hidden staging folder in their target folder too; commit flushes them,
// writes down which they are (base/journal) and then moves them into
// place, so that after a crash the next start, or the next save into that
// folder, takes back those of an unfinished save. Even a crash leaves the
// output folder with all of a save's files or none.
// The pages of a produced PDF; a failure or no page fails the PDF check.
// The tools give the PDF engine's, so that saving knows nothing of PDFs.
using pageCounter = std::function<outcome<int>(const std::string& path)>;

class publisher {
public:
    // gone: true once the client of the request has left; nothing is
    // saved for a request nobody waits for.
    explicit publisher(pageCounter countPages, std::function<bool()> gone = {})
        : countPages_(std::move(countPages)), gone_(std::move(gone)) {}
    publisher(const publisher&) = delete;
    publisher& operator=(const publisher&) = delete;
    ~publisher();

    std::vector<std::string> files;  // what add placed, in order; final paths once committed
    std::vector<std::string> dirs;   // the folders mkdir made; final paths once committed

    // Checks the produced file (exists, not empty, a PDF with pages when the
    // target ends in .pdf) and moves it to a staging folder; commit moves it
    // to target, or to the next free name when something appeared under
    // target in the meantime.
    outcome<> add(const std::string& produced, const std::string& target);
    // add for many files, each {produced, target}: the checks run side by
    // side, then the files go in order as add puts them; the first failure
    // in order ends it.
    outcome<> addAll(const std::vector<std::pair<std::string, std::string>>& results);
    // A new folder called name in parent for files that add puts in it;
    // returns its path to add them under: the first name free in parent
    // and in this save, numbered as uniquePath does. On commit it takes
    // that name, or the next free one when another save took it meanwhile.
    outcome<std::string> mkdir(const std::string& parent, const std::string& name);
    // Puts the new folders and the loose files in place; after a failure
    // nothing is left.
    outcome<> commit();

private:
    struct staged {
        std::string parent, name;  // as asked for
        workDir stage;             // holds the files until the commit
    };
    // Loose files bound for one folder, waiting in a staging folder there.
    struct loose {
        std::string folder;
        workDir stage;
        std::vector<std::pair<size_t, std::string>> waiting;  // index in files, path in stage
    };
    // add once the file has passed its check.
    outcome<> put(const std::string& produced, const std::string& target);
    outcome<loose*> looseFor(const std::string& folder);
    outcome<> placeLoose(loose& l);
    std::vector<staged> staged_;          // one for each of dirs
    std::vector<loose> loose_;
    std::vector<int> folderOfFile_;       // for each of files: its index in dirs, or -1
    std::vector<std::string> placed_;     // files and folders in their final place
    pageCounter countPages_;
    std::function<bool()> gone_;
    bool committed_ = false;
};

} // namespace tarvelo
