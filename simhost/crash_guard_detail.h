// What the crash guard's platform halves share.
#pragma once

#include "crash_guard.h"

namespace crash_guard::detail {

// One per platform: writes to standard output (1) or error (2) without the
// C library's buffers.
void WriteRaw(int stream, const char* text);
// The last words Install was given.
inline LastWords lastWords = nullptr;

}  // namespace crash_guard::detail
