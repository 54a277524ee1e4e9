// Upload intake: a request's multipart form streamed into a fresh work
// folder under the size limits, and the naming helpers every tool uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/error.h"
#include "server/request.h"
#include "server/workdir.h"

// What saveUploads took in. The work folder goes away with this value.
struct uploads {
    std::optional<workDir> work;
    std::vector<std::string> paths;   // stored paths: work/000.pdf, work/001.jpg, ...
    std::vector<std::string> names;   // the uploads' own names, same order
    std::vector<std::pair<std::string, std::string>> fields;  // plain form fields in body order

    // The first value of a plain field, or "".
    std::string field(std::string_view name) const;
};

// Streams the form of field "files" into a new work folder "tarvelo-*"
// (1 GiB body limit, at most 1000 parts). A failure removes the folder.
outcome<uploads> saveUploads(const request& r);

// A file being written durably: made with mode 666 before the umask,
// fsync'ed on commit, removed when it is dropped without a commit.
class fileWriter {
public:
    static outcome<fileWriter> create(const std::string& path);
    fileWriter(fileWriter&& other) noexcept;
    fileWriter& operator=(fileWriter&&) = delete;
    fileWriter(const fileWriter&) = delete;
    ~fileWriter();

    outcome<> write(const char* data, size_t n);
    // Flushes to the disk and closes; after a failure the file is gone.
    outcome<> commit();

private:
    fileWriter(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    outcome<> flush();
    std::string path_;
    int fd_ = -1;
    std::vector<char> pending_;  // small writes gathered into fewer system calls
};

// Pulls up to cap bytes into buf; 0 means the end.
using byteSource = std::function<outcome<size_t>(char* buf, size_t cap)>;

// Writes the whole source into a new file at path, durably; no partial
// file is left when it fails.
outcome<> writeFileFrom(const std::string& path, const byteSource& source);

// The error for a write that found the disk full; names the temporary
// folder for our work folders' files, else the file's folder.
error diskFullErr(const std::string& path);

// Whether the file system that holds path has (next to) no room left.
bool diskFull(const std::string& path);

// Flushes a file that another writer made to the disk.
outcome<> syncFile(const std::string& path);

// The request time limit: 15 minutes from start(), polled by long work.
class convCtx {
public:
    static convCtx start(std::chrono::seconds limit = std::chrono::seconds(900));
    // A failure once the limit has passed.
    outcome<> check() const;
    bool done() const { return !check(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
};

// validDir of the form's "outDir".
std::string targetDir(const uploads& u);

// dir when it is an existing folder, else the default output folder, made
// when missing.
std::string validDir(const std::string& dir);

// Creates path and its missing parents with mode 755; an existing folder
// is no failure.
outcome<> makeFolders(const std::string& path);

// A safe base name for output files: last path element by Windows rules,
// extension cut, forbidden characters replaced, never empty.
std::string baseName(std::string_view name);

// name cut short, at a character boundary and keeping its extension, so
// that it fits a file system's name length with a " (n)" number added.
std::string fitName(std::string_view name);

// name with the characters Windows forbids in file names (control
// characters included) and the bidirectional controls replaced by "_", and
// bytes that are not UTF-8 by U+FFFD.
std::string safeChars(std::string_view name);

// The last path element by Windows rules, as the form parser reduces
// upload names: "." for "", "\" when only separators are left.
std::string lastElement(std::string_view name);

// The folder part of a path: "." when it has none, "/" for the root.
std::string folderOf(const std::string& path);

// From the last "." to the end when no "/" or "\" follows it, else "".
std::string extOf(std::string_view name);

// The whole content of a file.
outcome<std::string> readFile(const std::string& path);

// The file's size in bytes, 0 when it can't be examined.
int64_t fileSize(const std::string& path);
