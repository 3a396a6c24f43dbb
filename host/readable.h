// Whether the stand-in can read a block a plug-in points it at, asked of
// the system rather than found out by a fault.
#pragma once

#include <cstddef>

namespace host {

// True when all `size` bytes from `p` are mapped and readable.
bool Readable(const void* p, std::size_t size);

}  // namespace host
