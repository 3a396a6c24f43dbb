/*
 * Gathers standard output in one 64 KiB buffer, written out when full or on Flush. After
 * ToChannel, Write and Error send messages to the parent instead. The first failed write sets
 * `failed` for good, and later text is dropped.
 */
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "child_channel.h"

namespace output {
namespace {

char buffer[1 << 16];
std::size_t used = 0;
bool failed = false;
bool told = false;
std::string failure;
bool toChannel = false;

void Drain(std::string* why) {
  if (used == 0) return;
  // Nothing more is tried after a failure, so `why` keeps the first reason. The buffer is emptied
  // all the same, or Write would loop without room.
  if (!failed && !WriteAll(buffer, used, why)) failed = true;
  used = 0;
}

}  // namespace

void Write(std::string_view text) {
  // Not buffered here: the channel's queue is one the parent still reads
  // if a plug-in ends the process.
  if (toChannel) return channel::Send(channel::Kind::Output, text);
  while (!text.empty()) {
    if (used == sizeof buffer) Drain(&failure);
    const std::size_t n = std::min(text.size(), sizeof buffer - used);
    std::memcpy(buffer + used, text.data(), n);
    used += n;
    text.remove_prefix(n);
  }
}

bool Flush() {
  if (toChannel) channel::Flush();
  Drain(&failure);
  return !failed;
}

void Error(const std::string& message) {
  if (toChannel) return channel::Send(channel::Kind::Error, message);
  Flush();
  std::fprintf(stderr, "simhost: %s\n", message.c_str());
}

bool Failed() { return failed; }

std::string Failure() { return failure; }

void FailureTold() { told = true; }
bool WasFailureTold() { return told; }

void ToChannel() { toChannel = true; }

}  // namespace output
