// The five functions the host looks up by name in a plug-in library. The
// frame defines four of them; each plug-in defines DLLInit.
#pragma once

#include <cstdint>

#include "plugin_abi.h"
#include "plugin_callbacks.h"
#include "plugin_info.h"

extern "C" {
// Always 200. May be called at any time.
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetSDKVersion();
// Copies the host's 537-slot table (not kept: only the copy is used) and
// stores reference; returns reference. Must come before DLLInit; a second
// call replaces table and number.
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInitPrivate(const void* services, std::int32_t reference);
// The stored reference number; 0 before DLLInitPrivate.
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetReferenceNumber();
// Fills the host's callback table and information block (both owned by the
// host, valid during the call); returns 1.
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                                std::int32_t registration);
// At unload. Does nothing; no state is cleared.
PLUGIN_EXPORT void PLUGIN_CDECL DLLKill();
}

// The fixed texts of a plug-in's information block.
struct PluginInfoTexts {
  const char* name;
  const char* maker;
  const char* author;
  const char* version;
  const char* contact;
};

// DLLInit's first two steps: the five strings, each with its NUL and nothing
// after it, then 100 at offset 640.
void WritePluginInfo(PluginInfo* info, const PluginInfoTexts& texts);
