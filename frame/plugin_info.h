// PluginInfo (plugin_interface.h): the information block DLLInit fills for
// the host. Owned by the host, valid for the DLLInit call only. Each text
// field holds a NUL-terminated string; bytes after the NUL are not written.
#pragma once

#include <cstddef>

#include "plugin_abi.h"

constexpr std::size_t kPluginInfoTextSize = PLUGIN_INFO_TEXT_SIZE;

static_assert(offsetof(PluginInfo, name) == 0);
static_assert(offsetof(PluginInfo, maker) == 128);
static_assert(offsetof(PluginInfo, author) == 256);
static_assert(offsetof(PluginInfo, version) == 384);
static_assert(offsetof(PluginInfo, contact) == 512);
static_assert(offsetof(PluginInfo, hostValue) == 640);
static_assert(sizeof(PluginInfo) == 644);
