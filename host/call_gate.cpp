#include "call_gate.h"

#include <cstring>
#include <emmintrin.h>
#include <fmt/format.h>

#include "allocation_count.h"
#include "platform.h"
#include "service_registry.h"
#include "tally.h"

namespace host {
namespace {

constexpr std::uintptr_t kDirectionFlag = 0x400;
constexpr int kPointerDigits = 2 * sizeof(void*);

// The x87 words fnstenv stores, each in a 32-bit slot.
std::uint16_t EnvWord(const TrampolineFrame& frame, int index) {
  std::uint16_t word;
  std::memcpy(&word, frame.x87Env + 4 * index, sizeof word);
  return word;
}

// The table is compared after every call, so this must be quick: the C
// library's memcmp natively, 16 bytes at a time on Win32, where msvcrt's
// goes byte by byte.
bool SameBytes(const void* a, const void* b, std::size_t n) {
  if constexpr (!kWin32) return std::memcmp(a, b, n) == 0;
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  __m128i differs = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    differs = _mm_or_si128(differs, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
  unsigned tail = 0;
  for (; i < n; ++i) tail |= p[i] ^ q[i];
  return tail == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) == 0xFFFF;
}

// Registers on the x87 stack: a tag of 3 is an empty one.
int X87Depth(std::uint16_t tags) {
  int depth = 0;
  for (int r = 0; r < 8; ++r) depth += ((tags >> (2 * r)) & 3) != 3;
  return depth;
}

std::string Hex(std::uint64_t value, int digits) { return fmt::format("{:#0{}x}", value, digits + 2); }

std::string RuleText(const ContractFault& f) {
  switch (f.rule) {
    case Rule::StackPointer: {
      const auto moved = static_cast<std::int64_t>(f.seen);
      // What a callee built stdcall does: `ret 4n` pops its n arguments.
      const bool popped = kWin32 && moved > 0 && moved % 4 == 0;
      return fmt::format("moved {} by {:+d}{}", kStackPointerName, moved,
                         popped ? ": it pops its arguments, as stdcall does: the host calls cdecl" : "");
    }
    case Rule::SavedRegister:
      return fmt::format("changed {} from {} to {}", kSavedRegisterNames[f.which], Hex(f.expected, kPointerDigits),
                         Hex(f.seen, kPointerDigits));
    case Rule::DirectionFlag:
      return "left the direction flag set";
    case Rule::X87Stack:
      if (f.seen == 0) return fmt::format("left the x87 register stack's top at {}, with nothing on it", f.which);
      return fmt::format("left {} value{} on the x87 register stack", f.seen, f.seen == 1 ? "" : "s");
    case Rule::X87ControlWord:
      return fmt::format("left the x87 control word at {}, handed {}", Hex(f.seen, 4), Hex(f.expected, 4));
    case Rule::Mxcsr:
      return fmt::format("left MXCSR at {}, handed {}", Hex(f.seen, 4), Hex(f.expected, 4));
    case Rule::SehHead:
      return fmt::format("left the SEH chain head fs:[0] at {}, handed {}", Hex(f.seen, 8), Hex(f.expected, 8));
    case Rule::ServicesTable:
      for (const ServiceEntry& s : kServices)
        if (s.slot == f.which) return fmt::format("wrote slot {} ({}) of the host's services table", f.which, s.name);
      return fmt::format("wrote slot {} of the host's services table", f.which);
  }
  return "broke the calling contract";
}

}  // namespace

std::string ContractFaultText(const ContractFault& f, const std::string& plugin) {
  return "plug-in " + plugin + ": " + f.call + " " + RuleText(f) + CallsText(f.count);
}

void CallGate::WatchTable(int plugin, HostServices* handed, const HostServices* pristine) {
  if (plugin >= static_cast<int>(watched_.size())) watched_.resize(plugin + 1);
  watched_[plugin] = {handed, pristine};
}

std::uintptr_t CallGate::Enter(const void* fn, const std::uintptr_t* words, std::size_t count) {
  TrampolineFrame frame{};
  frame.fn = fn;
  frame.args = words;
  frame.count = count;
  frame.offset = stackOffset_ ? *stackOffset_ : 4 + 4 * (callCount_++ % 3);
  frame.x87Handed = x87ControlWord_;
  CallThroughTrampoline(frame);
  HoldToTheContract(frame);
  HoldToTheTable();
  return frame.result;
}

void CallGate::Note(Rule rule, int which, std::uint64_t seen, std::uint64_t expected) {
  const allocation_count::NotCounted notThePlugins;
  // A register or the SEH head may be left at an address that differs from
  // call to call: one fault, with the first values seen.
  const bool byValue = rule != Rule::SavedRegister && rule != Rule::SehHead;
  CountDistinct(
      faults_,
      [&](const ContractFault& f) {
        return f.plugin == active_ && f.call == activeCall_ && f.rule == rule && f.which == which &&
               (!byValue || (f.seen == seen && f.expected == expected));
      },
      [&] { return ContractFault{active_, activeCall_, rule, which, seen, expected, 0}; });
}

void CallGate::HoldToTheContract(const TrampolineFrame& frame) {
  if (kWin32) stackOffsetsUsed_.insert(static_cast<std::uint32_t>(frame.spBefore % 16));
  if (frame.spAfter != frame.spBefore)
    Note(Rule::StackPointer, 0, static_cast<std::uint64_t>(static_cast<std::int64_t>(frame.spAfter - frame.spBefore)),
         0);
  for (std::size_t r = 0; r < kSavedRegisters; ++r)
    if (frame.saved[r] != kRegisterCanaries[r])
      Note(Rule::SavedRegister, static_cast<int>(r), frame.saved[r], kRegisterCanaries[r]);
  if (frame.flags & kDirectionFlag) Note(Rule::DirectionFlag, 0, 1, 0);
  const std::uint16_t control = EnvWord(frame, 0), status = EnvWord(frame, 1), tags = EnvWord(frame, 2);
  const int top = (status >> 11) & 7, depth = X87Depth(tags);
  if (depth != 0 || top != 0) Note(Rule::X87Stack, top, depth, 0);
  if ((control ^ frame.x87Handed) & fpu::kX87ControlBits) Note(Rule::X87ControlWord, 0, control, frame.x87Handed);
  // MXCSR's flags come and go with the arithmetic: its control bits alone.
  if ((frame.mxcsr ^ frame.ownMxcsr) & fpu::kMxcsrControlBits)
    Note(Rule::Mxcsr, 0, frame.mxcsr & fpu::kMxcsrControlBits, frame.ownMxcsr & fpu::kMxcsrControlBits);
  if (kWin32 && frame.seh != frame.ownSeh) Note(Rule::SehHead, 0, frame.seh, frame.ownSeh);
}

void CallGate::HoldToTheTable() {
  if (active_ < 0 || active_ >= static_cast<int>(watched_.size()) || !watched_[active_].handed) return;
  const Watched& w = watched_[active_];
  if (SameBytes(w.handed, w.pristine, sizeof *w.handed)) return;
  auto* handed = reinterpret_cast<std::uintptr_t*>(w.handed);
  const auto* pristine = reinterpret_cast<const std::uintptr_t*>(w.pristine);
  for (std::size_t slot = 0; slot < kHostServiceSlots; ++slot)
    if (handed[slot] != pristine[slot]) {
      Note(Rule::ServicesTable, static_cast<int>(slot), 0, 0);
      handed[slot] = pristine[slot];
    }
}

}  // namespace host
