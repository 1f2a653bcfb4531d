/*
 * Defines the one logging category that the header declares.
 */
#include "platform/qt/Log.h"

Q_LOGGING_CATEGORY(lcFlasher, "quorvel.flasher")
