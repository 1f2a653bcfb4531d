// The file a download sends. It is opened and checked before any device is touched, so that a
// file that cannot be sent leaves the device in the mode it was in.
#pragma once

#include <cstdint>
#include <string>

class download_file {
  public:
    // Opens fname for reading: a regular file that is not empty. On failure fd() is negative
    // and problem() says why.
    explicit download_file(const char *fname);
    ~download_file();
    download_file(const download_file &) = delete;
    download_file &operator=(const download_file &) = delete;

    int fd() const { return fd_; }
    const char *name() const { return name_; }
    // Its size when it was opened.
    int64_t size() const { return size_; }
    // The message for a file that cannot be sent, without a line end; empty for a good one.
    const std::string &problem() const { return problem_; }

  private:
    void refuse(const std::string &problem);

    const char *name_;
    int fd_ = -1;
    int64_t size_ = 0;
    std::string problem_;
};
