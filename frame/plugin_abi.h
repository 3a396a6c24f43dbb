// The C interface header (plugin_interface.h) for the C++ frame and the host
// stand-in: its types, without the entry points' declarations, which only a
// plug-in's own sources want (entry_points.h).
#pragma once

#if defined(PLUGIN_INTERFACE_TYPES_ONLY)
#include "plugin_interface.h"
#else
#define PLUGIN_INTERFACE_TYPES_ONLY
#include "plugin_interface.h"
#undef PLUGIN_INTERFACE_TYPES_ONLY
#endif

// True when building for the host itself: pointers are 4 bytes, so every
// pointer table has the host's byte layout.
constexpr bool kHostPointerSize = PLUGIN_HOST_POINTER_SIZE;
