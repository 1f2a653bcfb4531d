#include "chunkio.h"

#include "dfu.h"
#include "upload_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a device may stay busy with one block, or in manifestation, before we give up.
constexpr milliseconds status_poll_limit{30000};
// The least pause after a status request during the block poll.
constexpr milliseconds least_poll_pause{5};

std::unique_ptr<char[]> allocate_buffer(int xfer_size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[xfer_size]);
}

// Writes all of data, retrying partial writes. On failure errno tells why.
bool write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// The wait that the device asked for, bounded so that a single wait cannot exceed the limit.
milliseconds poll_timeout(const dfu_status &dst) {
    return std::min(milliseconds(dst.bwPollTimeout), status_poll_limit);
}

// Polls until the device has taken the last block (dfuDNLOAD-IDLE, status OK).
int wait_for_block(usb_dev_handle *usb_handle, int interface) {
    const auto deadline = steady_clock::now() + status_poll_limit;
    dfu_status dst;
    for (;;) {
        int rc = dfu_get_status(usb_handle, interface, &dst);
        if (rc < 0) {
            fprintf(stderr, "Error during download get_status\n");
            return rc;
        }
        if (dst.bState == STATE_DFU_ERROR || dst.bStatus != DFU_STATUS_OK) {
            fprintf(stderr, "Error during download: device reports state %s, status %s\n",
                    dfu_state_to_string(dst.bState), dfu_status_to_string(dst.bStatus));
            return -EIO;
        }
        std::this_thread::sleep_for(std::max(least_poll_pause, poll_timeout(dst)));
        if (dst.bState == STATE_DFU_DOWNLOAD_IDLE) {
            return 0;
        }
        if (steady_clock::now() >= deadline) {
            fprintf(stderr, "Error during download: device still in state %s after %d s\n",
                    dfu_state_to_string(dst.bState),
                    static_cast<int>(status_poll_limit.count() / 1000));
            return -ETIMEDOUT;
        }
    }
}

// Prints one state line per status reply until manifestation has ended, then judges it.
int wait_for_manifestation(usb_dev_handle *usb_handle, int interface) {
    const auto deadline = steady_clock::now() + status_poll_limit;
    dfu_status dst;
    int rc;
    for (;;) {
        rc = dfu_get_status(usb_handle, interface, &dst);
        if (rc < 0) {
            fprintf(stderr, "unable to read DFU status\n");
            return rc;
        }
        printf("state(%u) = %s, status(%u) = %s\n", dst.bState, dfu_state_to_string(dst.bState),
               dst.bStatus, dfu_status_to_string(dst.bStatus));
        if (dst.bState != STATE_DFU_MANIFEST_SYNC && dst.bState != STATE_DFU_MANIFEST) {
            break;
        }
        if (steady_clock::now() >= deadline) {
            fprintf(stderr, "Error: manifestation did not end within %d s\n",
                    static_cast<int>(status_poll_limit.count() / 1000));
            return -ETIMEDOUT;
        }
        std::this_thread::sleep_for(poll_timeout(dst));
    }
    if (dst.bState == STATE_DFU_ERROR || dst.bStatus != DFU_STATUS_OK) {
        fprintf(stderr, "Error: the device did not accept the image (state %s, status %s)\n",
                dfu_state_to_string(dst.bState), dfu_status_to_string(dst.bStatus));
        return -EIO;
    }
    puts("Done!");
    return rc;
}

void print_hashes(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        putchar('#');
    }
    fflush(stdout);
}

} // namespace

int64_t chunkio_do_upload(usb_dev_handle *usb_handle, int interface, int xfer_size,
                          const char *fname, uint64_t limit) {
    std::unique_ptr<char[]> buf = allocate_buffer(xfer_size);
    if (!buf) {
        return -ENOMEM;
    }
    upload_file file(fname);
    if (file.fd() < 0) {
        perror(fname);
        return -1;
    }
    uint64_t total_bytes = 0;
    bool device_done = false;
    while (total_bytes < limit) {
        // The last block asks for no more than the limit leaves.
        const int wanted = static_cast<int>(std::min<uint64_t>(xfer_size, limit - total_bytes));
        int rc = dfu_upload(usb_handle, interface, wanted, buf.get());
        if (rc < 0) {
            fprintf(stderr, "Error during upload: %s\n", dfu_strerror());
            return rc;
        }
        if (!write_all(file.fd(), buf.get(), rc)) {
            fprintf(stderr, "Short write: %s\n", strerror(errno));
            return -1;
        }
        total_bytes += rc;
        if (rc < wanted) {
            device_done = true;
            break;
        }
    }
    // Stopped by the limit with a full block: the device still waits in dfuUPLOAD-IDLE.
    if (!device_done && total_bytes > 0 && dfu_abort(usb_handle, interface) < 0) {
        fprintf(stderr, "Error ending the upload: %s\n", dfu_strerror());
        return -1;
    }
    if (!file.commit()) {
        perror(fname);
        return -1;
    }
    return static_cast<int64_t>(total_bytes);
}

int chunkio_do_dnload(usb_dev_handle *usb_handle, int interface, int xfer_size,
                      const download_file &file) {
    std::unique_ptr<char[]> buf = allocate_buffer(xfer_size);
    if (!buf) {
        return -ENOMEM;
    }
    const char *fname = file.name();
    const int64_t size = file.size();
    // Every block is followed by a pause; without this the kernel's default timer
    // slack of 50 us is added to each one.
    prctl(PR_SET_TIMERSLACK, 1UL);
    const uint64_t bytes_per_hash = std::max<uint64_t>(size / 50, 1);
    printf("bytes_per_hash=%" PRIu64 "\n", bytes_per_hash);
    printf("Starting download: [");
    fflush(stdout);

    int64_t bytes_sent = 0;
    uint64_t hashes = 0;
    while (bytes_sent < size) {
        ssize_t count = read(file.fd(), buf.get(), xfer_size);
        if (count < 0) {
            perror(fname);
            return -1;
        }
        if (count == 0) {
            fprintf(stderr,
                    "Error during download: %s ended after %" PRId64 " of %" PRId64 " bytes\n",
                    fname, bytes_sent, size);
            return -EIO;
        }
        int rc = dfu_download(usb_handle, interface, count, buf.get());
        if (rc < 0) {
            fprintf(stderr, "Error during download\n");
            return rc;
        }
        bytes_sent += rc;
        rc = wait_for_block(usb_handle, interface);
        if (rc < 0) {
            return rc;
        }
        uint64_t hashes_todo = static_cast<uint64_t>(bytes_sent) / bytes_per_hash - hashes;
        hashes += hashes_todo;
        print_hashes(hashes_todo);
    }

    // A zero-length block ends the download phase.
    dfu_download(usb_handle, interface, 0, nullptr);
    puts("] finished!");
    fflush(stdout);
    return wait_for_manifestation(usb_handle, interface);
}
