/*
 * Compresses rows into a file in one of two ways, chosen in create by the plane's size. Up to
 * wholeMost, whole_ gathers the rows and the file gets its data in finish; above it, add filters
 * each row against prev_ and deflateAll writes what zlib puts out. Rows go in from top to bottom,
 * and finish comes last.
 */
#include "pdftools/flatefile.h"

#include <cerrno>
#include <new>

#include "base/filewriter.h"

namespace tarvelo {

namespace {

// Up to this many bytes of samples a plane is held whole: a page of 20
// megapixels in RGB.
constexpr size_t wholeMost = size_t(64) << 20;

// zlib's fast levels keep a picture of one colour at a fraction of a
// second per hundred megapixels; the slower ones gain little on filtered
// rows.
constexpr int streamLevel = 3;

constexpr size_t packedChunk = 1 << 16;

} // namespace

void flateFile::streamEnd::operator()(z_stream* z) const {
    deflateEnd(z);
    delete z;
}

flateFile::flateFile(std::string path, size_t rowBytes, size_t pixelBytes)
    : path_(std::move(path)), pixelBytes_(pixelBytes), prev_(rowBytes, 0) {}

outcome<flateFile> flateFile::create(const std::string& path, size_t rowBytes, size_t pixelBytes, size_t rows) {
    flateFile out(path, rowBytes, pixelBytes);
    if (rowBytes * rows <= wholeMost) {
        out.whole_.emplace(rowBytes, pixelBytes, rows);
    } else {
        // zlib's state points back to its z_stream, so the struct sits on the heap and stays put
        // when the flateFile is moved.
        auto* z = new z_stream{};
        if (deflateInit(z, streamLevel) != Z_OK) {
            delete z;
            throw std::bad_alloc();
        }
        out.z_.reset(z);
        out.filtered_.resize(rowBytes + 1);
        out.packed_.resize(packedChunk);
    }
    out.f_.reset(std::fopen(path.c_str(), "wb"));
    if (!out.f_) return fail(sysError(errno));
    return out;
}

outcome<> flateFile::write(const uint8_t* data, size_t n) {
    if (n && std::fwrite(data, 1, n, f_.get()) != n) return fail(errno == ENOSPC ? diskFullErr(path_) : sysError(errno));
    return {};
}

outcome<> flateFile::deflateAll(int flush) {
    z_stream* z = z_.get();
    int status;
    do {
        z->next_out = packed_.data();
        z->avail_out = uInt(packed_.size());
        status = deflate(z, flush);
        // A full output buffer may mean more is waiting, so deflate is called again; when
        // finishing, the loop runs until zlib reports the stream's end.
        if (auto ok = write(packed_.data(), packed_.size() - z->avail_out); !ok) return ok;
    } while (z->avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return {};
}

outcome<> flateFile::add(const uint8_t* row) {
    if (whole_) {
        whole_->add(row);
        return {};
    }
    // prev_ must still hold the row above here, and takes this row only afterwards.
    filterRow(row, prev_.data(), filtered_.data(), prev_.size(), pixelBytes_);
    prev_.assign(row, row + prev_.size());
    z_->next_in = filtered_.data();
    z_->avail_in = uInt(filtered_.size());
    return deflateAll(Z_NO_FLUSH);
}

outcome<> flateFile::finish() {
    if (whole_) {
        auto packed = whole_->finish();
        whole_.reset();
        if (auto ok = write(packed->getBuffer(), packed->getSize()); !ok) return ok;
    } else if (auto ok = deflateAll(Z_FINISH); !ok) {
        return ok;
    }
    // release keeps the file from being closed twice. fclose flushes what stdio still holds, so a
    // full disk may show only now.
    int err = std::fclose(f_.release()) == 0 ? 0 : errno;
    if (err) return fail(err == ENOSPC ? diskFullErr(path_) : sysError(err));
    return {};
}

} // namespace tarvelo
