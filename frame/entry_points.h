// The five functions the host looks up by name in a plug-in library, declared
// in plugin_interface.h with who calls each and when. The frame defines four
// of them; each plug-in defines DLLInit.
#pragma once

#include <cstdint>

#include "plugin_abi.h"
#include "plugin_interface.h"  // the entry points' declarations
#include "plugin_callbacks.h"
#include "plugin_info.h"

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
