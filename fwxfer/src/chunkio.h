// Block-wise transfer of an image between a file and the selected alternate setting.
#pragma once

#include <cstdint>
#include <usb.h>

// Reads the device into fname until a block shorter than xfer_size arrives.
// Returns the number of bytes stored, or a negative number on failure.
int64_t chunkio_do_upload(usb_dev_handle *usb_handle, int interface, int xfer_size,
                          const char *fname);

// Writes fname into the device with a "#" progress bar and waits for manifestation.
// Returns 0 or more on success, a negative number on failure.
int chunkio_do_dnload(usb_dev_handle *usb_handle, int interface, int xfer_size, const char *fname);
