#include "tools/jobs.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/filewriter.h"
#include "base/limits.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/readfile.h"
#include "base/text.h"
#include "pdftools/pdfio.h"
#include "server/intake.h"
#include "server/jobtable.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "server/zip.h"

namespace tarvelo {

namespace {

struct startRequest {
    std::string folder, outDir;
    bool zip = false;
};

// The decoder's own message without its "[json.exception...] " tag.
error decodeErr(const nlohmann::json::exception& e) {
    std::string msg = e.what();
    if (size_t tag = msg.find("] "); msg.starts_with("[json.exception") && tag != std::string::npos)
        msg.erase(0, tag + 2);
    return error(msg);
}

// Missing members and null count as empty or false; others are ignored.
outcome<startRequest> decodeStart(const std::string& body) {
    try {
        auto j = nlohmann::json::parse(body);
        startRequest s;
        if (j.is_null()) return s;
        if (!j.is_object()) return fail("the start request must be a JSON object, not " + std::string(j.type_name()));
        auto take = [&](const char* key, auto& into) {
            if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(into);
        };
        take("folder", s.folder);
        take("zip", s.zip);
        take("outDir", s.outDir);
        return s;
    } catch (const nlohmann::json::exception& e) {
        return fail(decodeErr(e));
    }
}

// The kinds of file the page's own converters make. Anything else (a
// ".desktop" entry, a script) has no business in an output folder, where
// a desktop may run it.
bool pageResult(const std::string& ext) {
    return std::ranges::any_of(std::array{".png", ".jpg", ".txt", ".zip"},
                               [&](const char* kind) { return ::strcasecmp(ext.c_str(), kind) == 0; });
}

// base+ext, else "base (2)ext", "base (3)ext", ... unused within the job.
std::string jobName(const job& j, const std::string& base, const std::string& ext) {
    std::string name = base + ext;
    for (int n = 2; j.seen.contains(name); ++n) name = base + " (" + std::to_string(n) + ")" + ext;
    return name;
}

// The job has ended, by its finish, or by an abort or expiry that doesn't
// wait for the request holding it.
bool ended(const job& j) { return j.closed || j.dropped; }

// Where an add stores its file: "%05d" and the extension in the job's
// folder, under a number of its own.
struct slot {
    size_t number;
    std::string path;
};

// Starts an add; the job is busy until record ends it.
outcome<slot> reserve(job& j, const std::string& ext) {
    std::lock_guard lock(j.mu);
    if (ended(j)) return fail(jobGone());
    if (j.files.size() + static_cast<size_t>(j.busy) >= resultFileLimit)
        return fail("too many files in one conversion (limit " + std::to_string(resultFileLimit) + "). Choose a page range");
    size_t n = j.stored;
    if (j.spare.empty()) ++j.stored;
    else n = j.spare.extract(j.spare.begin()).value();
    char num[24];
    std::snprintf(num, sizeof num, "%05zu", n);
    ++j.busy;
    return slot{n, j.work->file(num + ext)};
}

// Ends an add: the stored file joins the job, unless storing it failed or
// the job was dropped meanwhile. Its count of files.
outcome<int> record(job& j, const slot& at, const outcome<>& stored, const std::string& name, const std::string& ext) {
    outcome<int> n;
    {
        std::lock_guard lock(j.mu);
        --j.busy;
        if (j.dropped) {
            n = fail(jobGone());
        } else if (!stored) {
            j.spare.insert(at.number);
            n = fail(stored.error());
        } else {
            std::string out = jobName(j, baseName(name), ext);
            j.seen.insert(out);
            j.files.push_back({at.path, out});
            n = static_cast<int>(j.files.size());
        }
    }
    j.idle.notify_all();
    return n;
}

outcome<int64_t> store(const request& r, const job& j, const std::string& path) {
    auto file = fileWriter::create(path);
    if (!file) return fail(file.error());
    auto n = r.stream(jobFileLimit, [&](const char* d, size_t k) -> outcome<> {
        if (j.dropped) return fail(jobGone());
        return file->write(d, k);
    });
    if (!n) return n;  // the writer removes the partial file
    if (auto c = file->commit(); !c) return fail(c.error());
    return fileSize(path);
}

// The upload goes into its slot without the job's lock, so that adds to
// one job run side by side.
outcome<int> add(const request& r, job& j, const std::string& name, const std::string& ext) {
    auto at = reserve(j, ext);
    if (!at) return fail(at.error());
    auto size = store(r, j, at->path);
    outcome<> stored;
    if (!size) {
        stored = fail(error::wrap("couldn't store " + name + ": ", size.error()));
    } else if (*size == 0) {
        ::unlink(at->path.c_str());
        stored = fail(name + " came through empty");
    }
    return record(j, *at, stored, name, ext);
}

std::string count(size_t n, const char* what) { return std::to_string(n) + " file(s) " + what; }

// An abort that came meanwhile wins: nothing is left of the save.
outcome<> commit(const job& j, publisher& pub) {
    if (j.dropped) return fail(jobGone());
    return pub.commit();
}

outcome<result> saveZip(const request& r, const job& j, const std::vector<jobFile>& files) {
    std::string bundle = j.work->file("bundle.zip");
    if (auto z = buildZip(bundle, files); !z) return fail(error::wrap("couldn't create the zip: ", z.error()));
    publisher pub(countPages, r.gone);
    if (auto a = pub.add(bundle, uniquePath(j.outDir, baseName(j.folder) + ".zip")); !a) return fail(a.error());
    if (auto c = commit(j, pub); !c) return fail(c.error());
    return result{pub.files, j.outDir, count(files.size(), "zipped")};
}

outcome<result> saveFiles(const request& r, const job& j, const std::vector<jobFile>& files) {
    publisher pub(countPages, r.gone);
    // A lone file goes straight into the output folder.
    std::optional<std::string> folder;
    if (files.size() > 1 && !j.folder.empty()) {
        auto made = pub.mkdir(j.outDir, baseName(j.folder));
        if (!made) return fail(made.error());
        folder = *made;
    }
    for (const auto& f : files) {
        auto target = folder ? *folder + "/" + f.name : uniquePath(j.outDir, f.name);
        if (auto a = pub.add(f.tmp, target); !a) return fail(a.error());
    }
    if (auto c = commit(j, pub); !c) return fail(c.error());
    return result{pub.files, folder ? pub.dirs.back() : j.outDir, count(pub.files.size(), "saved")};
}

// Ends the job for adds and takes its files, once the adds under way have
// ended: they were sent before the finish. The job is busy until the save
// is over.
outcome<std::vector<jobFile>> seal(job& j) {
    std::unique_lock lock(j.mu);
    if (ended(j)) return fail(jobGone());
    // Whatever happens now, the job ends here: a later add must not slip
    // in between this finish and the drop.
    j.closed = true;
    j.idle.wait(lock, [&] { return j.busy == 0 || j.dropped; });
    if (j.dropped) return fail(jobGone());
    if (j.files.empty()) return fail("nothing was produced");
    ++j.busy;
    return j.files;
}

outcome<result> finish(const request& r, job& j) {
    auto files = seal(j);
    if (!files) return fail(files.error());
    auto saved = j.zip ? saveZip(r, j, *files) : saveFiles(r, j, *files);
    std::lock_guard lock(j.mu);
    --j.busy;
    return saved;
}

} // namespace

outcome<reply> handleJobStart(const request& r) {
    auto body = r.body(jobStartLimit);
    if (!body) return body.error();
    auto req = decodeStart(*body);
    if (!req) return req.error();
    auto work = workDir::make(jobPrefix);
    if (!work) return work.error();
    auto j = std::make_shared<job>();
    j->work.emplace(std::move(*work));
    j->folder = req->folder;
    j->zip = req->zip;
    j->outDir = validDir(req->outDir);
    auto id = openJob(std::move(j));
    if (!id) return id.error();
    return reply{{"job", *id}};
}

outcome<reply> handleJobAdd(const request& r) {
    auto j = getJob(r.param("job"));
    if (!j) return j.error();
    std::string name = r.param("name");
    // The stored and the output name carry the extension, so it must be
    // safe in a path on any drive.
    std::string ext = extOf(name);
    if (ext.empty()) return fail("missing file name");
    if (!pageResult(ext)) return fail(quote(name) + " wasn't saved: an output job takes only .png, .jpg, .txt and .zip files");
    auto n = add(r, **j, name, ext);
    if (!n) return n.error();
    return reply{{"count", *n}};
}

outcome<reply> handleJobFinish(const request& r) {
    std::string id = r.param("job");
    auto j = getJob(id);
    if (!j) return j.error();
    // The job goes on every way out, a fault included.
    struct dropOnExit {
        const std::string& id;
        ~dropOnExit() { dropJob(id); }
    } drop{id};
    auto saved = finish(r, **j);
    if (!saved) return saved.error();
    return saved->json();
}

outcome<reply> handleJobAbort(const request& r) {
    dropJob(r.param("job"));
    return reply{{"ok", true}};
}

} // namespace tarvelo
