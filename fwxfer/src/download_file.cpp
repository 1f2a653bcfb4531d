#include "download_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

download_file::download_file(const char *fname) : name_(fname) {
    const std::string named = std::string(fname) + ": ";
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; it is refused below, and
    // for a regular file the flag changes nothing.
    fd_ = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) < 0) {
        refuse(named + strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
        refuse(named + strerror(EISDIR));
    } else if (!S_ISREG(st.st_mode)) {
        refuse(named + "not a regular file");
    } else if (st.st_size <= 0) {
        refuse("File seems a bit too small...");
    } else {
        size_ = st.st_size;
    }
}

download_file::~download_file() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void download_file::refuse(const std::string &problem) {
    problem_ = problem;
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
}
