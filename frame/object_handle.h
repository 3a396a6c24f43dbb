// ObjectHandle (plugin_interface.h): an opaque 12-byte value the host fills
// to denote a simulated object. Plug-ins obtain the user aircraft's handle and
// pass its address back to object services; they never look inside.
#pragma once

#include "plugin_abi.h"

static_assert(sizeof(ObjectHandle) == 12);
static_assert(alignof(ObjectHandle) == 1);
