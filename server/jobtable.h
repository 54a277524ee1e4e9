// Open output jobs: files that the page made itself, stored one by one in
// the job's work folder until the finish saves them all at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/workdir.h"
#include "server/jobfile.h"

namespace tarvelo {

// The fields below mu are read and written under it, which is only ever
// held for a moment: an upload and a save run without it, counted in busy.
struct job {
    std::string folder;           // the folder name the page asked for
    bool zip = false;
    std::string outDir;           // the output folder, fixed at start
    std::atomic<bool> dropped{false};  // set without mu by a drop, so that a running add or finish stops

    std::mutex mu;
    std::condition_variable idle;  // signalled as busy falls or the job is dropped
    std::optional<workDir> work;  // the stored files; gone once the job ends
    std::vector<jobFile> files;   // in the order their uploads ended
    std::set<std::string> seen;   // output names given out so far
    size_t stored = 0;            // numbers given to stored files so far
    std::set<size_t> spare;       // numbers of failed adds, given out again first
    int busy = 0;                 // adds and a finish working in the folder, which keeps it
    bool closed = false;          // set when the job has ended
};

// Jobs open at once. The page runs a conversion or two at a time; each open
// job holds a work folder until it ends or expires, so starts alone must
// not pile them up.
constexpr size_t openJobLimit = 100;

// What a request gets for a job that is not open.
error jobGone();

// Puts the job into the table under a new id and arms its expiry; refused
// while openJobLimit jobs are open.
outcome<std::string> openJob(std::shared_ptr<job> j);

outcome<std::shared_ptr<job>> getJob(const std::string& id);

// Takes the job out of the table and deletes its work folder, at once when
// no add or finish is working in it, else when the last of them lets go of
// the job. Never waits for one. An unknown id does nothing.
void dropJob(const std::string& id);

} // namespace tarvelo
