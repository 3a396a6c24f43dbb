// What every faulty fixture shares: a well-behaved plug-in around exactly one
// fault. fixture.cpp defines the five entry points; each fixture defines the
// two hooks below, and its fault lies in one of them (or in how it is built).
#pragma once

#include <cstdint>

#include "host_services.h"
#include "plugin_callbacks.h"
#include "plugin_abi.h"
#include "plugin_info.h"

namespace fixture {
// The copy of the host's table that DLLInitPrivate took, and the table it
// was handed, the host's own.
extern HostServices services;
extern HostServices* handed;
// The blocks DLLInit was handed, set before it calls FixtureInfo, which
// may set more callbacks; kept, as a faulty plug-in keeps them.
extern PluginCallbacks* callbacks;
extern PluginInfo* info;
// What DLLKill does, if a fixture sets it (in FixtureInfo): nothing by default.
extern void (*onKill)();
// The information block as a well-behaved plug-in fills it: each string
// NUL-terminated inside its field, then 100 at offset 640.
void WriteInfo(PluginInfo* info, const char* name);
// The same without the name field.
void WriteInfoAfterName(PluginInfo* info);
// Writes through a null pointer: a real access violation (SIGSEGV natively),
// not a sanitizer's report before it.
void Crash();
}  // namespace fixture

extern "C" {
// Called by DLLInit to fill the information block.
void FixtureInfo(PluginInfo* info);
// The UpdateCallback, the one callback slot DLLInit sets (6).
void PLUGIN_CDECL FixtureUpdate();
}

// FixtureUpdate written in assembly, for a fault the compiler would never
// make: `body` is its instructions, down to its own ret.
#if defined(_WIN32)
#define FIXTURE_UPDATE_IN_ASSEMBLY(body) asm(".text\n.globl _FixtureUpdate\n_FixtureUpdate:\n" body)
#else
#define FIXTURE_UPDATE_IN_ASSEMBLY(body) \
  asm(".text\n.globl FixtureUpdate\n.type FixtureUpdate, @function\nFixtureUpdate:\n" body)
#endif
