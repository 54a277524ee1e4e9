#include "base/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"

namespace tarvelo {

outcome<mappedFile> mappedFile::open(const std::string& path) {
    uniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(error::wrap("open " + path + ": ", sysError(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(error::wrap("read " + path + ": ", sysError(errno)));
    if (st.st_size == 0) return mappedFile(nullptr, 0);
    auto size = static_cast<size_t>(st.st_size);
    // Populated at once: one call maps the cached pages instead of a fault
    // for each of them as the text is read.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (data == MAP_FAILED) return fail(error::wrap("read " + path + ": ", sysError(errno)));
    return mappedFile(data, size);
}

mappedFile::mappedFile(mappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

mappedFile::~mappedFile() {
    if (data_) ::munmap(data_, size_);
}

} // namespace tarvelo
