// DFU 1.0 class requests, sent as libusb 0.1 control transfers to one interface.
#pragma once

#include <cstdint>
#include <usb.h>

// The reply to DFU_GETSTATUS.
struct dfu_status {
    uint8_t bStatus;
    uint32_t bwPollTimeout; // milliseconds, from the reply's 24-bit field
    uint8_t bState;
    uint8_t iString;
};

// DFU 1.0 device states.
enum dfu_state_number {
    STATE_APP_IDLE = 0,
    STATE_APP_DETACH = 1,
    STATE_DFU_IDLE = 2,
    STATE_DFU_DOWNLOAD_SYNC = 3,
    STATE_DFU_DOWNLOAD_BUSY = 4,
    STATE_DFU_DOWNLOAD_IDLE = 5,
    STATE_DFU_MANIFEST_SYNC = 6,
    STATE_DFU_MANIFEST = 7,
    STATE_DFU_MANIFEST_WAIT_RESET = 8,
    STATE_DFU_UPLOAD_IDLE = 9,
    STATE_DFU_ERROR = 10,
};

constexpr uint8_t DFU_STATUS_OK = 0;

// The time-out of every control transfer, in milliseconds, unless dfu_init sets another.
constexpr int DFU_TRANSFER_TIMEOUT = 5000;

// Sets the time-out in milliseconds of every later control transfer.
void dfu_init(int timeout);
// With a level above 0 every request is traced on standard error.
void dfu_debug(int level);

// All requests return a negative number on failure; dfu_strerror() then says why.
int dfu_detach(usb_dev_handle *device, unsigned short interface, unsigned short timeout);
// Sends one block; length 0 (data may be null) ends the download phase. Returns bytes sent.
int dfu_download(usb_dev_handle *device, unsigned short interface, unsigned short length,
                 char *data);
// Reads one block of at most length bytes. Returns bytes received.
int dfu_upload(usb_dev_handle *device, unsigned short interface, unsigned short length, char *data);
int dfu_get_status(usb_dev_handle *device, unsigned short interface, dfu_status *status);
int dfu_clear_status(usb_dev_handle *device, unsigned short interface);
int dfu_abort(usb_dev_handle *device, unsigned short interface);

// Why the last failed request failed: libusb's text, or the layer's own when the
// device's reply was too short to be understood.
const char *dfu_strerror();

// Readable texts for every value 0 to 255; never null.
const char *dfu_state_to_string(int state);
const char *dfu_status_to_string(int status);
