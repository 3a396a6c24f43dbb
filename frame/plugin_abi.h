// Calling convention and layout helpers of the host's 32-bit C interface.
#pragma once

#include <cstdint>

// Every entry point, callback and host service: the C calling convention,
// the caller removes the arguments. Only meaningful on 32-bit Windows.
#if defined(_WIN32) && defined(__i386__)
#define PLUGIN_CDECL __cdecl
#else
#define PLUGIN_CDECL
#endif

// The five entry points are the only symbols a plug-in library exports.
#if defined(_WIN32)
#define PLUGIN_EXPORT  // exported through the .def file
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// True when building for the host itself: pointers are 4 bytes, so every
// pointer table has the host's byte layout.
constexpr bool kHostPointerSize = sizeof(void*) == 4;
