// What the crash guard's platform halves share.
#pragma once

#include "crash_guard.h"

namespace crash_guard::detail {

// The last words Install was given.
inline LastWords lastWords = nullptr;

}  // namespace crash_guard::detail
