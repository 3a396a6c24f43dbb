/*
 * Keeps the latest description of the process's work in a fixed buffer, readable after a crash
 * without allocating, and passes output on to the platform's WriteRaw.
 */
#include "crash_guard.h"

#include <cstdarg>
#include <cstdio>

#include "crash_guard_detail.h"

namespace crash_guard {
namespace {
char doing[256] = "starting";
}  // namespace

void Doing(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(doing, sizeof doing, format, args);
  va_end(args);
}

const char* WhatItIsDoing() { return doing; }

void WriteOutput(const char* text) { detail::WriteRaw(1, text); }
void WriteError(const char* text) { detail::WriteRaw(2, text); }

}  // namespace crash_guard
