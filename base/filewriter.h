// Durable file writing: a file appears whole, fsync'ed, or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarvelo {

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
    // Closes without flushing to the disk: for a work folder's file, which
    // is read back while memory still holds it and goes with its folder,
    // so that a crash loses nothing that outlives the request.
    outcome<> close();

private:
    fileWriter(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    outcome<> flush();
    outcome<> finish(bool durable);
    std::string path_;
    int fd_ = -1;
    std::vector<char> pending_;  // small writes gathered into fewer system calls
    size_t used_ = 0;            // of pending_
};

// Pulls up to cap bytes into buf; 0 means the end.
using byteSource = std::function<outcome<size_t>(char* buf, size_t cap)>;

// Writes the whole source into a new file at path, durably; no partial
// file is left when it fails.
outcome<> writeFileFrom(const std::string& path, const byteSource& source);

// writeFileFrom of bytes held in memory.
outcome<> writeFileBytes(const std::string& path, std::string_view bytes);

// The error for a write that found the disk full; names the temporary
// folder for our work folders' files, else the file's folder.
error diskFullErr(const std::string& path);

// Whether the file system that holds path has (next to) no room left.
bool diskFull(const std::string& path);

// Flushes a file that another writer made to the disk.
outcome<> syncFile(const std::string& path);

} // namespace tarvelo
