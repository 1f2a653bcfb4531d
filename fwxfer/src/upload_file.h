// The file an upload writes. A regular file, or one that does not exist yet, is written
// through a temporary file beside it that takes its place only when the upload is complete,
// so a failed upload leaves whatever was there untouched; a file that could not be written
// in place is refused as it would be without the temporary one. Anything else (a FIFO, a device,
// /dev/stdout and other symbolic links) is written directly.
#pragma once

#include <string>
#include <sys/stat.h>

class upload_file {
  public:
    // Opens the file for writing; on failure fd() is negative and errno says why.
    explicit upload_file(const char *fname);
    // Closes the file; an upload that was not committed leaves no temporary file behind.
    ~upload_file();
    upload_file(const upload_file &) = delete;
    upload_file &operator=(const upload_file &) = delete;

    int fd() const { return fd_; }
    // Finishes the file: its data on disk and, for a regular file, in place of the target.
    // Returns false with errno set on failure.
    bool commit();

  private:
    void open_temporary(const struct stat *existing); // null: a new file

    std::string target_;
    std::string temporary_; // empty when the target is written directly
    int fd_ = -1;
};
