// HostServices (plugin_interface.h, with each service's type and what its
// caller relies on): the host's table of 537 service pointers, slot n at byte
// n x pointer size (2148 bytes on the host). DLLInitPrivate copies it; every
// later call goes through the copy. The plug-ins use the 17 named slots; the
// rest are the host's and never called.
#pragma once

#include <cstddef>

#include "fourcc.h"
#include "object_handle.h"
#include "plugin_abi.h"
#include "var_request.h"

static_assert(sizeof(Position3) == 24);

// Each named slot's offset is checked where the header declares it.
constexpr std::size_t kHostServiceSlots = PLUGIN_SERVICE_SLOTS;

static_assert(sizeof(HostServices) == kHostServiceSlots * sizeof(void*));
static_assert(!kHostPointerSize || sizeof(HostServices) == 2148);
