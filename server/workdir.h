// A temporary folder owned by one request or job: made with mode 700 in the
// system's temporary folder and removed with everything in it when the
// owner goes away, on every path.
#pragma once

#include <string>

#include "server/error.h"

class workDir {
public:
    // prefix is e.g. "tarvelo-"; the folder is prefix plus random letters.
    static outcome<workDir> make(const std::string& prefix);

    workDir(workDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    workDir& operator=(workDir&& other) noexcept;
    workDir(const workDir&) = delete;
    workDir& operator=(const workDir&) = delete;
    ~workDir();

    const std::string& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    explicit workDir(std::string path) : path_(std::move(path)) {}
    void remove();
    std::string path_;
};
