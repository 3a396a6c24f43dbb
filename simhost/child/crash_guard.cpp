#include "crash_guard.h"

#include <cstdarg>
#include <cstdio>

#include "child_channel.h"
#include "crash_guard_detail.h"

namespace crash_guard {
namespace {
char doing[256] = "starting";
static_assert(sizeof doing == sizeof channel::Shared::doing);
}  // namespace

void Doing(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // In simhost's child, where simhost reads it however the child ends.
  char* to = channel::IsOpen() ? channel::Page().doing : doing;
  std::vsnprintf(to, sizeof doing, format, args);
  va_end(args);
}

const char* WhatItIsDoing() { return channel::IsOpen() ? channel::Page().doing : doing; }


}  // namespace crash_guard
