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

constexpr std::size_t kHostServiceSlots = PLUGIN_SERVICE_SLOTS;

#define HOST_SERVICE_SLOT(field, slot) \
  static_assert(offsetof(HostServices, field) == (slot) * sizeof(void*), #field " is slot " #slot)
HOST_SERVICE_SLOT(GetPluginBlock, 0);
HOST_SERVICE_SLOT(RegisterCode, 5);
HOST_SERVICE_SLOT(SendRequest, 6);
HOST_SERVICE_SLOT(LoadSound, 57);
HOST_SERVICE_SLOT(SoundStatus, 59);
HOST_SERVICE_SLOT(StartSound, 60);
HOST_SERVICE_SLOT(GetUserAircraft, 115);
HOST_SERVICE_SLOT(NamedPart, 143);
HOST_SERVICE_SLOT(GetObjectName, 144);
HOST_SERVICE_SLOT(ObjectValue, 148);
HOST_SERVICE_SLOT(ObjectState, 169);
HOST_SERVICE_SLOT(OffsetPosition, 215);
HOST_SERVICE_SLOT(SelectCamera, 217);
HOST_SERVICE_SLOT(CurrentCamera, 218);
HOST_SERVICE_SLOT(SetViewDirection, 227);
HOST_SERVICE_SLOT(ShowText, 229);
HOST_SERVICE_SLOT(SetPartAnimation, 526);
HOST_SERVICE_SLOT(reserved527[9], 536);
#undef HOST_SERVICE_SLOT

static_assert(sizeof(HostServices) == kHostServiceSlots * sizeof(void*));
static_assert(!kHostPointerSize || sizeof(HostServices) == 2148);
