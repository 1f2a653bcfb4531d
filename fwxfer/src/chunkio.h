// Block-wise transfer of an image between a file and the selected alternate setting.
#pragma once

#include "download_file.h"

#include <cstdint>
#include <usb.h>

// No limit on the bytes an upload reads.
constexpr uint64_t CHUNKIO_NO_LIMIT = UINT64_MAX;

// Reads the device into fname until a block shorter than xfer_size arrives, or until limit
// bytes are stored; an upload stopped by the limit is ended with an abort.
// Returns the number of bytes stored, or a negative number on failure.
int64_t chunkio_do_upload(usb_dev_handle *usb_handle, int interface, int xfer_size,
                          const char *fname, uint64_t limit = CHUNKIO_NO_LIMIT);

// Writes the file into the device with a "#" progress bar and waits for manifestation.
// Returns 0 or more on success, a negative number on failure.
int chunkio_do_dnload(usb_dev_handle *usb_handle, int interface, int xfer_size,
                      const download_file &file);
