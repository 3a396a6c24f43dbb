/*
 * Makes each call into a plug-in through the trampoline, compares what comes back with what was
 * handed over, and files every difference as a counted fault. Enter draws fresh canaries and a
 * guard word, calls, and then checks registers and flags, the services table, the plug-in's blocks
 * and the guard words in turn. Memory found changed is put back during the check, so that one
 * write is not reported again after the next call. The checks file faults under active_ and
 * activeCall_, so an Active object must be alive around them. Faults stay numbers until
 * ContractFaultText words them.
 */
#include "call_gate.h"

#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <fmt/format.h>

#include "allocation_count.h"
#include "callback_registry.h"
#include "platform.h"
#include "service_registry.h"
#include "tally.h"

namespace host {

// The first thread to ask becomes the calling thread for the rest of the gate's life; later askers
// are compared with it.
bool CallGate::OnCallingThread() {
  if (!callingThread_) callingThread_ = ThisThread();
  return *callingThread_ == ThisThread();
}
namespace {

// Bits 10 and 18 of the processor's flags register.
constexpr std::uintptr_t kDirectionFlag = 0x400;
constexpr std::uintptr_t kAlignmentFlag = 0x40000;
// The x87 status word's exception flags judged: invalid, denormal, zero
// divide, overflow, underflow. Precision (inexact) is not: nearly every x87
// computation raises it, and no host unmasks it.
constexpr std::uint16_t kX87ExceptionFlags = 0x1F;
// Indexed by the flag's bit number in the status word, so the order must stay: bit 0 is invalid
// operation, bit 4 underflow.
constexpr const char* kX87ExceptionNames[] = {"invalid operation", "denormal operand", "zero divide", "overflow",
                                              "underflow"};
const char* const kArgumentNames[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
constexpr int kPointerDigits = 2 * sizeof(void*);

// The x87 words fnstenv stores, each in a 32-bit slot.
std::uint16_t EnvWord(const TrampolineFrame& frame, int index) {
  // Index 0 is the control word, 1 the status word and 2 the tag word.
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
  // Differences are gathered over the whole length with no early exit, since equal blocks are the
  // usual case.
  __m128i differs = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    differs = _mm_or_si128(differs, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
  // The bytes after the last full 16: a length of 40 takes two vector steps and leaves 8 here, and
  // a length of 8 is compared here entirely.
  unsigned tail = 0;
  for (; i < n; ++i) tail |= p[i] ^ q[i];
  // Each byte of differs that is still zero gives one set bit, so 0xFFFF means that all 16 lanes
  // matched in every step.
  return tail == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) == 0xFFFF;
}

// Registers on the x87 stack: a tag of 3 is an empty one.
int X87Depth(std::uint16_t tags) {
  // Two tag bits per register: 0xFFFF is an empty stack and gives 0; 0x3FFF has register 7 in use
  // and gives 1.
  int depth = 0;
  for (int r = 0; r < 8; ++r) depth += ((tags >> (2 * r)) & 3) != 3;
  return depth;
}

// The width includes the 0x prefix, hence the 2 added: 0x27F with 4 digits prints as 0x027f.
std::string Hex(std::uint64_t value, int digits) { return fmt::format("{:#0{}x}", value, digits + 2); }

// Flags 0x5 have bits 0 and 2 set and read "invalid operation, zero divide".
std::string X87ExceptionText(std::uint64_t flags) {
  std::string names;
  for (int bit = 0; bit < 5; ++bit)
    if (flags & (1u << bit)) names += (names.empty() ? "" : ", ") + std::string(kX87ExceptionNames[bit]);
  return names;
}

// Bit i stands for guard word i, counted from 0: a value of 3 reads "0, 1".
std::string GuardWordsText(std::uint64_t words) {
  std::string which;
  for (std::size_t i = 0; i < kGuardWords; ++i)
    if (words & (1u << i)) which += (which.empty() ? "" : ", ") + std::to_string(i);
  return which;
}

// Rounds up, so that a depth just over the bound does not print as the bound itself: 65537 bytes
// read 65 KB against 64 KB.
std::string Kilobytes(std::uint64_t n) { return fmt::format("{} KB", (n + 1023) / 1024); }

// A call is handed its state; the loader's work finds the host's own.
const char* Was(const ContractFault& f) {
  // Compares addresses, not text: a loading or unloading call is recognised only if the caller
  // passed these very arrays as its name.
  return f.call == kLoadingCall || f.call == kUnloadingCall ? "where the host had it at" : "handed";
}

// What which, seen and expected hold depends on the rule, so each case must read them as the
// matching Note call stored them.
std::string RuleText(const ContractFault& f) {
  switch (f.rule) {
    case Rule::StackPointer: {
      // A value of 8 on Win32 reads as moved by +8 and gets the stdcall hint, as two 4-byte
      // arguments were popped.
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
      // Here seen is the number of registers in use and which the stack's top. The top can be off
      // zero with every register empty, and that is a breach too.
      if (f.seen == 0) return fmt::format("left the x87 register stack's top at {}, with nothing on it", f.which);
      return fmt::format("left {} value{} on the x87 register stack", f.seen, f.seen == 1 ? "" : "s");
    case Rule::X87ControlWord:
      return fmt::format("left the x87 control word at {}, {} {}", Hex(f.seen, 4), Was(f), Hex(f.expected, 4));
    case Rule::Mxcsr:
      return fmt::format("left MXCSR at {}, {} {}", Hex(f.seen, 4), Was(f), Hex(f.expected, 4));
    case Rule::SehHead:
      return fmt::format("left the SEH chain head fs:[0] at {}, handed {}", Hex(f.seen, 8), Hex(f.expected, 8));
    case Rule::ServicesTable:
      for (const ServiceEntry& s : kServices)
        if (s.slot == f.which) return fmt::format("wrote slot {} ({}) of the host's services table", f.which, s.name);
      return fmt::format("wrote slot {} of the host's services table", f.which);
    case Rule::AlignmentFlag:
      return "left the alignment-check flag (AC) set";
    case Rule::X87Exceptions:
      return fmt::format("left x87 exception flags raised ({}), which the host's next x87 code would trap on "
                         "once it unmasks them",
                         X87ExceptionText(f.seen));
    case Rule::CallerFrame:
      return fmt::format("wrote the caller's frame above its arguments (guard word{} {} of {})",
                         std::popcount(f.seen) == 1 ? "" : "s", GuardWordsText(f.seen), kGuardWords);
    case Rule::HandedBlock:
      return fmt::format("wrote {} the block of its {} argument", f.seen ? "past the end of" : "before",
                         kArgumentNames[f.which]);
    case Rule::HostBlock:
      return fmt::format("wrote {} {}", f.seen ? "past the end of" : "before the start of",
                         f.which == static_cast<int>(HostBlock::ServicesTable) ? "the host's services table"
                                                                              : "GetPluginBlock's block");
    case Rule::PluginInfo:
      return fmt::format("wrote the PluginInfo block at offset {} after DLLInit had returned", f.which);
    case Rule::CallbackTable:
      if (const char* name = CallbackName(f.which))
        return fmt::format("set callback slot {} ({}) after DLLInit had returned: the host reads the table once",
                           f.which, name);
      return fmt::format("wrote callback slot {} after DLLInit had returned", f.which);
    case Rule::Answer:
      return fmt::format("answered {}, which is not {} readable bytes: the host reads its camera block through it",
                         Hex(f.seen, kPointerDigits), kAnswerBytes);
    case Rule::StackDepth:
      // The measurement reaches no further than the painted area, so a depth that fills it is a
      // lower bound.
      return fmt::format("used {}{} of stack, over the {} a call may use", f.seen >= kStackPainted ? "more than " : "",
                         Kilobytes(f.seen), Kilobytes(kStackBound));
  }
  // Every enumerator returns above; this is for a value outside them.
  return "broke the calling contract";
}

}  // namespace

std::string ContractFaultText(const ContractFault& f, const std::string& plugin) {
  return "plug-in " + plugin + ": " + f.call + " " + RuleText(f) + CallsText(f.count);
}

// Keeps both pointers and copies nothing, so the table and its pristine twin must outlive the
// calls into this plug-in. The plug-in's number is an index and must not be negative.
void CallGate::WatchTable(int plugin, HostServices* handed, const HostServices* pristine) {
  if (plugin >= static_cast<int>(watched_.size())) watched_.resize(plugin + 1);
  watched_[plugin].handed = handed;
  watched_[plugin].pristine = pristine;
}

// Keeps the addresses of the live blocks but copies their contents, and that copy is what later
// calls are held to. It must therefore be called once DLLInit has filled them: a copy taken
// earlier would turn DLLInit's own writes into faults and undo them.
void CallGate::WatchBlocks(int plugin, void* info, std::size_t infoSize, void* callbacks, std::size_t callbackSize) {
  if (plugin >= static_cast<int>(watched_.size())) watched_.resize(plugin + 1);
  Watched& w = watched_[plugin];
  w.info = static_cast<std::uint8_t*>(info);
  w.callbacks = static_cast<std::uint8_t*>(callbacks);
  w.infoAsLeft.assign(w.info, w.info + infoSize);
  w.callbacksAsLeft.assign(w.callbacks, w.callbacks + callbackSize);
}

void CallGate::WatchGuards(int plugin, HostBlock which, std::uint8_t* before, std::uint8_t* after,
                           std::uint64_t word) {
  if (plugin >= static_cast<int>(watched_.size())) watched_.resize(plugin + 1);
  watched_[plugin].guards[static_cast<int>(which)] = {before, after, word};
}

// Seven draws a call: six canaries, then the guard word. The state starts from a constant, so a
// run that makes the same calls draws the same words. On Win32 the cast keeps the low 32 bits.
void CallGate::Draw() {
  const auto next = [this] {  // splitmix64
    std::uint64_t z = (draws_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uintptr_t>(z ^ (z >> 31));
  };
  for (std::uintptr_t& c : canaries_) c = next();
  guard_ = next();
}

// The call in question has already ended, so it is marked as active again for Note to file the
// fault under it. CallsInAndOut counts this as one more call in and out.
void CallGate::NoteAfter(int plugin, const char* what, Rule rule, int which, std::uint64_t seen,
                         std::uint64_t expected) {
  Active active(*this, plugin, what);
  Note(rule, which, seen, expected);
}

CallGate::Before CallGate::BeforeAround() { return {fpu::X87ControlWord(), fpu::Mxcsr()}; }

// The loader's own code ran in between, so only what outlives a function
// is judged: the floating-point modes, the x87 stack and its flags, AC.
void CallGate::AfterAround(const Before& before) {
  // 28 bytes is the size of the environment fnstenv stores. The instruction also masks all x87
  // exceptions once it has stored, so the control word to judge is the stored one.
  std::uint8_t env[28];
  asm volatile("fnstenv %0" : "=m"(env));
  std::uint16_t control, status, tags;
  std::memcpy(&control, env, 2);
  std::memcpy(&status, env + 4, 2);
  std::memcpy(&tags, env + 8, 2);
  const std::uint32_t mxcsr = fpu::Mxcsr();
  std::uintptr_t flags;
  asm volatile("pushf\n\tpop %0" : "=r"(flags));
  // Judged before anything below resets the unit, which would wipe out the evidence.
  HoldToTheFpu(control, status, tags, mxcsr, before.x87Control, before.mxcsr);
  if (flags & kAlignmentFlag) Note(Rule::AlignmentFlag, 0, 1, 0);
  // The order matters: fninit empties the stack and clears the exception flags, but also loads its
  // own default control word, which fldcw then replaces with the one from before.
  asm volatile("fninit\n\tfldcw %0" : : "m"(before.x87Control));
  fpu::SetMxcsr(before.mxcsr);
#if defined(__x86_64__)
  // Bit 18 is cleared in a pushed copy of the flags, which is then loaded back. Left set, it could
  // make the host's own unaligned accesses trap.
  if (flags & kAlignmentFlag) asm volatile("pushfq\n\tandl $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  if (flags & kAlignmentFlag) asm volatile("pushfl\n\tandl $~0x40000, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
}

// Runs one call from words already widened to pointer size. The caller must hold an Active for the
// whole of it, because the checks and the hook after the call use its marks.
std::uintptr_t CallGate::Enter(const void* fn, const std::uintptr_t* words, std::size_t count) {
  TrampolineFrame frame{};
  frame.fn = fn;
  frame.args = words;
  frame.count = count;
  // Without a fixed offset, the first three calls get 4, 8 and 12, and the fourth gets 4 again.
  frame.offset = stackOffset_ ? *stackOffset_ : 4 + 4 * (callCount_++ % 3);
  frame.x87Handed = x87ControlWord_;
  Draw();
  for (std::size_t r = 0; r < kSavedRegisters; ++r) frame.canaries[r] = canaries_[r];
  frame.guard = guard_;
  // With measureEvery_ at 50, calls 50, 100 and so on are painted. At 0 the test stops before the
  // remainder, which would otherwise divide by zero.
  frame.paintBytes = measureEvery_ && ++callsSinceMeasured_ % measureEvery_ == 0 ? kStackPainted : 0;
  CallThroughTrampoline(frame);
  HoldToTheContract(frame);
  HoldToTheTable();
  HoldToTheBlocks();
  HoldToTheGuards();
  // Runs after the checks, so the hook finds this call's faults already filed and the watched
  // memory restored.
  if (afterEachCall_) afterEachCall_(activeCall_);
  return frame.result;
}

// Files a breach under the active plug-in and call, as a new fault or as a repeat of one already
// held. For most rules other values make another fault: MXCSR left at two different settings gives
// two. For the rules listed below, a repeat with new values joins the first fault, whose values
// stay.
void CallGate::Note(Rule rule, int which, std::uint64_t seen, std::uint64_t expected) {
  const allocation_count::NotCounted notThePlugins;
  // A register or the SEH head may be left at an address that differs from
  // call to call: one fault, with the first values seen.
  const bool byValue = rule != Rule::SavedRegister && rule != Rule::SehHead && rule != Rule::Answer &&
                       rule != Rule::StackDepth && rule != Rule::CallerFrame;
  CountDistinct(
      faults_,
      [&](const ContractFault& f) {
        // The call's name is compared by address, so callers should pass the same string object
        // for the same call.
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
  // The canaries are new at each call, so a callee cannot pass by leaving a register at a value it
  // happened to hold earlier. Each changed register is a fault of its own.
  for (std::size_t r = 0; r < kSavedRegisters; ++r)
    if (frame.saved[r] != frame.canaries[r])
      Note(Rule::SavedRegister, static_cast<int>(r), frame.saved[r], frame.canaries[r]);
  if (frame.flags & kDirectionFlag) Note(Rule::DirectionFlag, 0, 1, 0);
  if (frame.flags & kAlignmentFlag) Note(Rule::AlignmentFlag, 0, 1, 0);
  if (frame.guardsChanged) Note(Rule::CallerFrame, 0, frame.guardsChanged, 0);
  if (frame.stackUsed > kStackBound) Note(Rule::StackDepth, 0, frame.stackUsed, kStackBound);
  // The x87 control word is compared with the one handed to the callee, MXCSR with the host's own.
  HoldToTheFpu(EnvWord(frame, 0), EnvWord(frame, 1), EnvWord(frame, 2), static_cast<std::uint32_t>(frame.mxcsr),
               static_cast<std::uint16_t>(frame.x87Handed), static_cast<std::uint32_t>(frame.ownMxcsr));
  if (kWin32 && frame.seh != frame.ownSeh) Note(Rule::SehHead, 0, frame.seh, frame.ownSeh);
}

void CallGate::HoldToTheFpu(std::uint16_t control, std::uint16_t status, std::uint16_t tags, std::uint32_t mxcsr,
                            std::uint16_t handedControl, std::uint32_t handedMxcsr) {
  // The top is bits 11 to 13 of the status word. One value left behind typically gives 0x3800
  // there, a top of 7 with a depth of 1.
  const int top = (status >> 11) & 7, depth = X87Depth(tags);
  if (depth != 0 || top != 0) Note(Rule::X87Stack, top, depth, 0);
  if (status & kX87ExceptionFlags) Note(Rule::X87Exceptions, 0, status & kX87ExceptionFlags, 0);
  // The exclusive or leaves the bits that differ, and the mask picks those judged: 0x037F against
  // 0x027F leaves 0x0100. The fault stores the full words, so its text shows both as they were.
  if ((control ^ handedControl) & fpu::kX87ControlBits) Note(Rule::X87ControlWord, 0, control, handedControl);
  // MXCSR's flags come and go with the arithmetic: its control bits alone.
  if ((mxcsr ^ handedMxcsr) & fpu::kMxcsrControlBits)
    Note(Rule::Mxcsr, 0, mxcsr & fpu::kMxcsrControlBits, handedMxcsr & fpu::kMxcsrControlBits);
}

void CallGate::HoldToTheTable() {
  // Nothing to hold when no plug-in is active or when its table has not been registered yet, as in
  // calls made before WatchTable.
  if (active_ < 0 || active_ >= static_cast<int>(watched_.size()) || !watched_[active_].handed) return;
  const Watched& w = watched_[active_];
  if (SameBytes(w.handed, w.pristine, sizeof *w.handed)) return;
  // The table is walked as an array of pointer-sized slots, so that a difference can be named by
  // its slot number.
  auto* handed = reinterpret_cast<std::uintptr_t*>(w.handed);
  const auto* pristine = reinterpret_cast<const std::uintptr_t*>(w.pristine);
  for (std::size_t slot = 0; slot < kHostServiceSlots; ++slot)
    if (handed[slot] != pristine[slot]) {
      Note(Rule::ServicesTable, static_cast<int>(slot), 0, 0);
      // Restoring the slot keeps the plug-in's later calls going through the host's function, and
      // keeps the next check from finding the same write again.
      handed[slot] = pristine[slot];
    }
}

void CallGate::HoldToTheBlocks() {
  if (active_ < 0 || active_ >= static_cast<int>(watched_.size()) || !watched_[active_].info) return;
  Watched& w = watched_[active_];
  if (!SameBytes(w.info, w.infoAsLeft.data(), w.infoAsLeft.size())) {
    // The comparison above found a difference, so this search ends inside the block. Only the
    // first changed offset is filed, however many bytes were written.
    std::size_t at = 0;
    while (w.info[at] == w.infoAsLeft[at]) ++at;
    Note(Rule::PluginInfo, static_cast<int>(at), 0, 0);
    std::memcpy(w.info, w.infoAsLeft.data(), w.infoAsLeft.size());
  }
  if (!SameBytes(w.callbacks, w.callbacksAsLeft.data(), w.callbacksAsLeft.size())) {
    // Each changed slot is filed by number: with 4-byte pointers, offset 12 is slot 3. The table's
    // size must be a whole number of pointers, since each step compares a full one.
    for (std::size_t at = 0; at < w.callbacksAsLeft.size(); at += sizeof(void*))
      if (!SameBytes(w.callbacks + at, w.callbacksAsLeft.data() + at, sizeof(void*)))
        Note(Rule::CallbackTable, static_cast<int>(at / sizeof(void*)), 0, 0);
    // One copy after the loop restores all the slots, including those that did not change.
    std::memcpy(w.callbacks, w.callbacksAsLeft.data(), w.callbacksAsLeft.size());
  }
}

void CallGate::HoldToTheGuards() {
  if (active_ < 0 || active_ >= static_cast<int>(watched_.size())) return;
  for (int which = 0; which < kHostBlocks; ++which) {
    const Watched::Guards& g = watched_[active_].guards[which];
    // This block was never registered for the plug-in, so there are no guard words to read.
    if (!g.before) continue;
    std::uint8_t* const ends[2] = {g.before, g.after};
    // The index goes into the fault as seen: 0 is the word before the block and 1 the word after
    // it, which is how RuleText chooses its wording.
    for (int end = 0; end < 2; ++end)
      if (!SameBytes(ends[end], &g.word, sizeof g.word)) {
        Note(Rule::HostBlock, which, static_cast<std::uint64_t>(end), 0);
        std::memcpy(ends[end], &g.word, sizeof g.word);
      }
  }
}

}  // namespace host
