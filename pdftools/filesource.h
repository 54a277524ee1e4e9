// qpdf's own file source asks the system for the position on every tell
// and seek, and it does so tens of thousands of times per document. This
// one keeps the position itself and reads through a buffer with pread.
#pragma once

#include <qpdf/InputSource.hh>

#include <memory>
#include <string>

namespace tarvelo {

class fileSource : public InputSource {
public:
    // Opens path; throws std::runtime_error with the system's text.
    explicit fileSource(std::string path);
    ~fileSource() override;
    fileSource(const fileSource&) = delete;
    fileSource& operator=(const fileSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return path_; }
    qpdf_offset_t tell() override { return pos_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { pos_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char) override;

private:
    std::string path_;
    int fd_ = -1;
    qpdf_offset_t size_ = 0, pos_ = 0;
    static constexpr size_t bufSize = 64 * 1024;
    std::unique_ptr<char[]> buf_;  // not zeroed: only what pread filled is read
    qpdf_offset_t bufStart_ = 0, bufLen_ = 0;
};

} // namespace tarvelo
