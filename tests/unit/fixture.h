// A scratch folder per test and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/workdir.h"

using namespace tarvelo;

struct scratch {
    // A new folder for each object, so tests don't meet each other's files.
    workDir dir = workDir::make("tarvelo-test-").value();

    std::string path(const std::string& name) const { return dir.file(name); }

    std::string write(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before the path is returned.
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    // Doesn't follow links, so a dangling symlink exists; so does a path whose status can't be
    // read.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}
