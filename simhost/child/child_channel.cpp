#include "child_channel.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <thread>

#include "crash_guard.h"
#include "exit_codes.h"

namespace channel {
namespace {

Shared* page = nullptr;
// One sender at a time: the flight's thread, the watchdog, a crash handler.
std::atomic_flag sending = ATOMIC_FLAG_INIT;

void Lock() {
  while (sending.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void Unlock() { sending.clear(std::memory_order_release); }

// Under the lock: the queue to the pipe, then empty.
void Drain() {
  const std::uint32_t used = page->used.load(std::memory_order_relaxed);
  if (used == 0) return;
  // The parent is gone: nobody is left to report to.
  if (!detail::WriteAll(page->buffer, used)) crash_guard::EndProcess(exit_code::kToolFailed);
  page->base.store(page->base.load(std::memory_order_relaxed) + used, std::memory_order_relaxed);
  page->used.store(0, std::memory_order_release);
}

void Header(char* out, Kind kind, std::size_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out[4] = static_cast<char>(kind);
}

// Under the lock: one message into the queue, or straight to the pipe when
// it is larger than the queue.
void Queue(Kind kind, const char* payload, std::size_t size) {
  assert(page && size <= kMaxPayload);
  if (page->used.load(std::memory_order_relaxed) + kHeaderSize + size > sizeof page->buffer) Drain();
  if (kHeaderSize + size > sizeof page->buffer) {
    char header[kHeaderSize];
    Header(header, kind, size);
    if (!detail::WriteAll(header, kHeaderSize) || !detail::WriteAll(payload, size))
      crash_guard::EndProcess(exit_code::kToolFailed);
    page->base.store(page->base.load(std::memory_order_relaxed) + kHeaderSize + size, std::memory_order_relaxed);
    return;
  }
  const std::uint32_t used = page->used.load(std::memory_order_relaxed);
  Header(page->buffer + used, kind, size);
  std::memcpy(page->buffer + used + kHeaderSize, payload, size);
  // Published only whole: the parent reads a message or none of it.
  page->used.store(used + static_cast<std::uint32_t>(kHeaderSize + size), std::memory_order_release);
}

}  // namespace

bool Open(const std::string& handles) {
  page = detail::Map(handles);
  return page != nullptr;
}

bool IsOpen() { return page != nullptr; }

Shared& Page() {
  assert(page);
  return *page;
}

void Send(Kind kind, std::string_view payload) {
  Lock();
  Queue(kind, payload.data(), payload.size());
  Unlock();
}

void Flush() {
  Lock();
  Drain();
  Unlock();
}

void SendNow(Kind kind, const char* payload, std::size_t size) {
  // A thread that crashed while it held the lock never lets it go: after a
  // moment the last words go anyway.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  bool locked = false;
  while (!(locked = !sending.test_and_set(std::memory_order_acquire)) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  Queue(kind, payload, size);
  Drain();
  if (locked) Unlock();
}

bool ReadRequest(std::string* payload) {
  char header[4];
  if (!detail::ReadAll(header, sizeof header)) return false;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
  if (size > kMaxPayload) return false;
  payload->resize(size);
  return detail::ReadAll(payload->data(), size);
}

bool Reader::Next(Kind* kind, std::string* payload) {
  if (broken_) return false;
  const std::size_t left = pending_.size() - at_;
  if (left < kHeaderSize) {
    pending_.erase(0, at_);
    at_ = 0;
    return false;
  }
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(pending_[at_ + i])) << (8 * i);
  const auto k = static_cast<std::uint8_t>(pending_[at_ + 4]);
  if (size > kMaxPayload || k < static_cast<std::uint8_t>(Kind::Output) || k > static_cast<std::uint8_t>(Kind::Final)) {
    broken_ = true;
    return false;
  }
  if (left < kHeaderSize + size) {
    pending_.erase(0, at_);
    at_ = 0;
    return false;
  }
  *kind = static_cast<Kind>(k);
  payload->assign(pending_, at_ + kHeaderSize, size);
  at_ += kHeaderSize + size;
  return true;
}

void ReadUnsent(const Shared& shared, Reader& reader) {
  const std::uint64_t base = shared.base.load(std::memory_order_acquire);
  const std::uint32_t used = std::min<std::uint32_t>(shared.used.load(std::memory_order_acquire), sizeof shared.buffer);
  const std::uint64_t received = reader.Received();
  // What reached the pipe is not read twice; a queue the pipe is ahead of is gone.
  if (received < base || received - base >= used) return;
  const std::size_t from = static_cast<std::size_t>(received - base);
  reader.Add(shared.buffer + from, used - from);
}

}  // namespace channel
