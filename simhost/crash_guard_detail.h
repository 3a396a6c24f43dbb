// What the crash guard's platform halves share.
#pragma once

namespace crash_guard::detail {

// Writes to standard output without the C library's buffers, which a crash
// may have left half-used. One per platform.
void WriteRaw(const char* text);
// "CRASH<tab>doing<tab>what" on a line of its own.
void LastWords(const char* what);

}  // namespace crash_guard::detail
