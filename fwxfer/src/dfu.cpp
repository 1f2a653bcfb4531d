/*
 * Turns each DFU request into one control transfer through a shared helper, which applies one
 * time-out and trace level to them all. Block numbers are counted here, separately for download
 * and upload, so callers pass only data and length. A counter advances only after a successful
 * block and returns to 0 when its phase ends or the device accepts a clear or an abort. All this
 * state belongs to the process, not to a handle, so transfers to two devices must not be
 * interleaved.
 */
#include "dfu.h"

#include <cerrno>
#include <cstdio>

namespace {

// bRequest values of the DFU 1.0 class requests.
enum dfu_request {
    DFU_DETACH = 0,
    DFU_DNLOAD = 1,
    DFU_UPLOAD = 2,
    DFU_GETSTATUS = 3,
    DFU_CLRSTATUS = 4,
    DFU_ABORT = 6,
};

// bmRequestType: class request to an interface, host to device or device to host.
constexpr int REQUEST_OUT = USB_TYPE_CLASS | USB_RECIP_INTERFACE | USB_ENDPOINT_OUT; // 0x21
constexpr int REQUEST_IN = USB_TYPE_CLASS | USB_RECIP_INTERFACE | USB_ENDPOINT_IN;   // 0xA1

constexpr int GETSTATUS_LENGTH = 6;

int transfer_timeout = DFU_TRANSFER_TIMEOUT;
// Set when the layer itself refused a reply; libusb's text then says nothing useful.
const char *layer_error = nullptr;
int debug_level = 0;

// Block numbers of the current download and upload phase. Each phase starts at 0.
unsigned short dnload_block = 0;
unsigned short upload_block = 0;

int control(usb_dev_handle *device, int request_type, int request, int value,
            unsigned short interface, char *data, int length) {
    // Forget an earlier short reply, or dfu_strerror() would report it instead of libusb's text
    // for this request.
    layer_error = nullptr;
    int result = usb_control_msg(device, request_type, request, value, interface, data, length,
                                 transfer_timeout);
    if (debug_level > 0) {
        fprintf(stderr,
                "dfu: bmRequestType=0x%02x bRequest=%d wValue=%d wIndex=%u wLength=%d -> %d\n",
                request_type, request, value, interface, length, result);
    }
    return result;
}

void start_new_phase() {
    dnload_block = 0;
    upload_block = 0;
}

} // namespace

void dfu_init(int timeout) {
    transfer_timeout = timeout;
}

void dfu_debug(int level) {
    debug_level = level;
}

// The timeout argument travels to the device in wValue; the transfer itself is still bounded by
// transfer_timeout.
int dfu_detach(usb_dev_handle *device, unsigned short interface, unsigned short timeout) {
    return control(device, REQUEST_OUT, DFU_DETACH, timeout, interface, nullptr, 0);
}

int dfu_download(usb_dev_handle *device, unsigned short interface, unsigned short length,
                 char *data) {
    // A failed block keeps its number, so sending it again repeats the same wValue.
    int result = control(device, REQUEST_OUT, DFU_DNLOAD, dnload_block, interface,
                         length ? data : nullptr, length);
    if (result >= 0) {
        if (length == 0) {
            dnload_block = 0;
        } else {
            // The counter wraps from 65535 to 0, which keeps it within the 16 bits of wValue.
            ++dnload_block;
        }
    }
    return result;
}

int dfu_upload(usb_dev_handle *device, unsigned short interface, unsigned short length,
               char *data) {
    int result = control(device, REQUEST_IN, DFU_UPLOAD, upload_block, interface, data, length);
    if (result >= 0) {
        // A short block ends the phase: with length 4096, a reply of 4096 moves on to the next
        // number, while 100 or 0 starts over.
        if (result < length) {
            upload_block = 0;
        } else {
            ++upload_block;
        }
    }
    return result;
}

int dfu_get_status(usb_dev_handle *device, unsigned short interface, dfu_status *status) {
    unsigned char reply[GETSTATUS_LENGTH] = {};
    int result = control(device, REQUEST_IN, DFU_GETSTATUS, 0, interface,
                         reinterpret_cast<char *>(reply), GETSTATUS_LENGTH);
    if (result < 0) {
        return result;
    }
    // On a short reply the caller's status is left unwritten, so it must not be read after a
    // negative result.
    if (result < GETSTATUS_LENGTH) {
        layer_error = "status reply shorter than 6 bytes";
        return -EIO;
    }
    status->bStatus = reply[0];
    // The field is little-endian: bytes 0x10 0x27 0x00 give 0x2710, or 10000 ms.
    status->bwPollTimeout = reply[1] | (reply[2] << 8) | (reply[3] << 16);
    status->bState = reply[4];
    status->iString = reply[5];
    return result;
}

int dfu_clear_status(usb_dev_handle *device, unsigned short interface) {
    int result = control(device, REQUEST_OUT, DFU_CLRSTATUS, 0, interface, nullptr, 0);
    if (result >= 0) {
        start_new_phase();
    }
    return result;
}

int dfu_abort(usb_dev_handle *device, unsigned short interface) {
    int result = control(device, REQUEST_OUT, DFU_ABORT, 0, interface, nullptr, 0);
    if (result >= 0) {
        start_new_phase();
    }
    return result;
}

const char *dfu_strerror() {
    return layer_error ? layer_error : usb_strerror();
}

const char *dfu_state_to_string(int state) {
    static const char *const names[] = {
        "appIDLE",          "appDETACH",   "dfuIDLE",
        "dfuDNLOAD-SYNC",   "dfuDNBUSY",   "dfuDNLOAD-IDLE",
        "dfuMANIFEST-SYNC", "dfuMANIFEST", "dfuMANIFEST-WAIT-RESET",
        "dfuUPLOAD-IDLE",   "dfuERROR",
    };
    // Static, so the text outlives the call, but the next unknown state overwrites it.
    static char unknown[32];
    // The state number is the index, so the names must keep the order of dfu_state_number; 11 is
    // the first unknown value.
    if (state >= 0 && state < static_cast<int>(sizeof names / sizeof names[0])) {
        return names[state];
    }
    snprintf(unknown, sizeof unknown, "unknown state %d", state);
    return unknown;
}

const char *dfu_status_to_string(int status) {
    static const char *const names[] = {
        "OK",      "errTARGET", "errFILE",    "errWRITE",      "errERASE",    "errCHECK_ERASED",
        "errPROG", "errVERIFY", "errADDRESS", "errNOTDONE",    "errFIRMWARE", "errVENDOR",
        "errUSBR", "errPOR",    "errUNKNOWN", "errSTALLEDPKT",
    };
    // Separate from the state's buffer, so one message can show both unknown texts.
    static char unknown[32];
    if (status >= 0 && status < static_cast<int>(sizeof names / sizeof names[0])) {
        return names[status];
    }
    snprintf(unknown, sizeof unknown, "unknown status %d", status);
    return unknown;
}
