// PluginInfo: the information block DLLInit fills for the host. Owned by the
// host, valid for the DLLInit call only. Each text field holds a
// NUL-terminated string; bytes after the NUL are not written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kPluginInfoTextSize = 128;

struct PluginInfo {
  char name[kPluginInfoTextSize];     // plug-in name, e.g. "Enginewatch DLL"
  char maker[kPluginInfoTextSize];    // maker's name
  char author[kPluginInfoTextSize];   // author's name (build setting)
  char version[kPluginInfoTextSize];  // "1.00, 29/12/01 Tarvo": number, date, maker
  char contact[kPluginInfoTextSize];  // author's e-mail address (build setting)
  std::int32_t hostValue;             // meaning is the host's; plug-ins store 100
  // The host's block may continue; the plug-ins know nothing past here.
};

static_assert(offsetof(PluginInfo, name) == 0);
static_assert(offsetof(PluginInfo, maker) == 128);
static_assert(offsetof(PluginInfo, author) == 256);
static_assert(offsetof(PluginInfo, version) == 384);
static_assert(offsetof(PluginInfo, contact) == 512);
static_assert(offsetof(PluginInfo, hostValue) == 640);
static_assert(sizeof(PluginInfo) == 644);
