// The texts of PluginInfo, listed once, at the ABI header's own offsets.
#pragma once

#include <cstddef>
#include <iterator>

#include "plugin_info.h"

namespace host {

struct InfoField {
  const char* name;    // "version"
  std::size_t offset;  // in PluginInfo; each field is kPluginInfoTextSize bytes
};

inline constexpr InfoField kInfoFields[] = {
    {"name", offsetof(PluginInfo, name)},       {"maker", offsetof(PluginInfo, maker)},
    {"author", offsetof(PluginInfo, author)},   {"version", offsetof(PluginInfo, version)},
    {"contact", offsetof(PluginInfo, contact)},
};
inline constexpr std::size_t kInfoNameOffset = offsetof(PluginInfo, name);
inline constexpr std::size_t kInfoVersionOffset = offsetof(PluginInfo, version);
inline constexpr std::size_t kInfoValueOffset = offsetof(PluginInfo, hostValue);

static_assert(std::size(kInfoFields) == 5);

}  // namespace host
