#include "upload_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Whether the file could be written in place; with errno set when not. Only such a file is
// replaced, so that one the user may not write stays refused.
bool writable(const char *fname) {
    int fd = open(fname, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

} // namespace

upload_file::upload_file(const char *fname) : target_(fname) {
    struct stat st;
    const bool found = lstat(fname, &st) == 0;
    if (found && S_ISREG(st.st_mode)) {
        if (writable(fname)) {
            open_temporary(&st);
        }
    } else if (!found && errno == ENOENT && *fname != '\0') {
        open_temporary(nullptr);
    } else {
        fd_ = creat(fname, 0644);
    }
}

// The temporary file gets the target's permissions (and, where allowed, its owner), or those
// a new file would get.
void upload_file::open_temporary(const struct stat *existing) {
    const std::string::size_type slash = target_.rfind('/');
    std::string name =
        (slash == std::string::npos ? "" : target_.substr(0, slash + 1)) + ".fwxfer-upload-XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        return;
    }
    temporary_ = name;
    fchmod(fd_, existing ? existing->st_mode & 07777 : 0644 & ~current_umask());
    if (existing && (existing->st_uid != geteuid() || existing->st_gid != getegid())) {
        if (fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
            // Not ours to give away: the new file keeps our ownership.
        }
    }
}

upload_file::~upload_file() {
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!temporary_.empty()) {
        int saved = errno;
        unlink(temporary_.c_str());
        errno = saved;
    }
}

bool upload_file::commit() {
    bool ok = temporary_.empty() || fsync(fd_) == 0;
    int fd = fd_;
    fd_ = -1;
    ok = close(fd) == 0 && ok;
    if (ok && !temporary_.empty()) {
        ok = rename(temporary_.c_str(), target_.c_str()) == 0;
        if (ok) {
            temporary_.clear();
        }
    }
    return ok;
}
