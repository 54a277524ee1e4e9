// A file's bytes mapped read-only into memory. The mapping shares the
// system's cache of the file, so a large file is neither copied nor held
// twice; the bytes are valid while the object lives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvelo {

class mappedFile {
public:
    static outcome<mappedFile> open(const std::string& path);
    mappedFile(mappedFile&& other) noexcept;
    mappedFile& operator=(mappedFile&&) = delete;
    mappedFile(const mappedFile&) = delete;
    ~mappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    mappedFile(void* data, size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;  // null for an empty file
    size_t size_ = 0;
};

} // namespace tarvelo
