/*
 * Streams stored files into a ZIP archive through libarchive. buildZip opens the output and
 * configures the writer, addToZip copies in each file, and libarchive hands its blocks to
 * writeBlock, which writes them to the descriptor. The first system error met there is kept in
 * sink and preferred over libarchive's own message. A failure after the output is open removes it.
 */
#include "server/zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>

#include "base/fd.h"

namespace tarvelo {

namespace {

// Names the file the user knows, never a work-folder path.
error sysErr(const std::string& what) { return error::wrap(what + ": ", sysError(errno)); }

error archiveErr(archive* a) {
    const char* msg = archive_error_string(a);
    return error(msg ? msg : "the archive writer failed");
}

// Where libarchive's blocks go; remembers the first write failure so that
// the reply names the system's reason rather than libarchive's summary.
struct sink {
    int fd;
    std::optional<error> failure;
};

// write may take only part of a block, so the loop goes on from where it stopped: if 1000 of 4096
// bytes are taken, 3096 are left. Returning -1 makes the libarchive call in progress fail.
la_ssize_t writeBlock(archive*, void* data, const void* buf, size_t n) {
    auto* s = static_cast<sink*>(data);
    const char* p = static_cast<const char*>(buf);
    size_t left = n;
    while (left > 0) {
        ssize_t w = ::write(s->fd, p, left);
        if (w < 0) {
            // A signal came before any byte was written, so the same write is tried again.
            if (errno == EINTR) continue;
            if (!s->failure) s->failure = sysErr("couldn't write the archive");
            return -1;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return static_cast<la_ssize_t>(n);
}

using archivePtr = std::unique_ptr<archive, int (*)(archive*)>;

} // namespace

outcome<> addToZip(archive* a, const std::string& tmp, const std::string& name) {
    uniqueFd fd(::open(tmp.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(sysErr("couldn't open " + name));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail(sysErr("couldn't examine " + name));
    if (st.st_size == 0) return fail(name + " is empty");

    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // A known size lets the writer leave out ZIP64 records for all but
    // the largest entries.
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return fail(archiveErr(a));

    char buf[65536];
    int64_t copied = 0;
    for (;;) {
        ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(sysErr("couldn't read " + name));
        }
        if (got == 0) break;
        // The ZIP writer takes no more than the declared size: with 100 bytes declared and 120
        // read, put is 100.
        la_ssize_t put = archive_write_data(a, buf, static_cast<size_t>(got));
        if (put < 0) return fail(archiveErr(a));
        copied += put;
        if (put < got) break;  // the file grew: the entry holds what it declared
    }
    // Catches a file that shrank after fstat: with st_size 100 and only 60 bytes read, copied
    // stays at 60.
    if (copied < st.st_size) return fail(name + " was only partly written");
    if (archive_write_finish_entry(a) != ARCHIVE_OK) return fail(archiveErr(a));
    return {};
}

outcome<> buildZip(const std::string& path, const std::vector<jobFile>& files) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(sysErr("couldn't make the archive"));
    sink out{fd, std::nullopt};

    // The writer lives inside the lambda so that it is freed while fd and out are still usable;
    // freeing an unfinished archive may still write to them.
    auto result = [&]() -> outcome<> {
        archivePtr a(archive_write_new(), archive_write_free);
        if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
            archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=5,zip:hdrcharset=UTF-8") !=
                ARCHIVE_OK ||
            archive_write_set_bytes_per_block(a.get(), 4096) != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
            archive_write_open(a.get(), &out, nullptr, writeBlock, nullptr) != ARCHIVE_OK)
            return fail(archiveErr(a.get()));
        for (const auto& f : files) {
            if (auto r = addToZip(a.get(), f.tmp, f.name); !r) return fail(out.failure.value_or(r.error()));
        }
        // Writes the central directory and the last block.
        if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(out.failure.value_or(archiveErr(a.get())));
        // Must follow archive_write_close, which sends the last bytes to fd.
        if (::fsync(fd) != 0) return fail(sysErr("couldn't write the archive"));
        return {};
    }();

    // close can report a late write error. It replaces only a success, so an earlier failure keeps
    // its message.
    if (::close(fd) != 0 && result) result = fail(sysErr("couldn't write the archive"));
    if (!result) ::unlink(path.c_str());
    return result;
}

} // namespace tarvelo
