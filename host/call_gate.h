// The one way into a plug-in: every entry point and callback is called
// through the gate, as the host calls it. The gate marks which plug-in and
// which call is under way (the services and the crash handlers ask), and
// calls through the trampoline (call_trampoline.h), which hands the callee
// the host's x87 control word and puts the stand-in's own state back after
// it. Then the gate holds the call to the calling contract, rule by rule,
// and the host's services table, the plug-in's information block and its
// callback table to what they held: what a callee broke is a fault, each
// distinct fault once with how often it happened. Loading and unloading a
// library (its constructors, DllMain) are held to the floating-point and
// flag rules too.
#pragma once

#include <atomic>
#include <cassert>
#include <functional>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "call_trampoline.h"
#include "threads.h"
#include "fpu.h"
#include "host_services.h"
#include "plugin_abi.h"
#include "world.h"

namespace host {

// ActiveCall() while the system's loader loads or unloads a plug-in's
// library: its static constructors and DllMain run then.
inline constexpr char kLoadingCall[] = "loading the library";
inline constexpr char kUnloadingCall[] = "unloading the library";

// What a callee must leave as the caller had it.
enum class Rule {
  StackPointer,    // esp (rsp): cdecl, the caller removes the arguments
  SavedRegister,   // ebx, esi, edi, ebp (rbx, rbp, r12-r15); `which` says which
  DirectionFlag,   // clear
  X87Stack,        // the x87 register stack empty
  X87ControlWord,  // as handed
  Mxcsr,           // its control bits as handed
  SehHead,         // Win32: the SEH chain head fs:[0] as it was
  ServicesTable,   // the host's table unwritten; `which` is the slot
  AlignmentFlag,   // the alignment-check flag (AC) clear
  X87Exceptions,   // no x87 exception flag left raised; `seen` the flags (a warning)
  CallerFrame,     // the guard words above the arguments unwritten; `seen` which
  HandedBlock,     // the guard words around a block handed in unwritten; `which` the argument, `seen` 0 before, 1 after
  HostBlock,       // the guard words around a block the host keeps handed unwritten; `which` its HostBlock, `seen` as above
  PluginInfo,      // the information block as DLLInit left it; `which` the first offset written
  CallbackTable,   // the callback table as DLLInit left it; `which` the slot
  Answer,          // an answer handed back points at a block the host can read; `seen` the pointer
  StackDepth,      // at most kStackBound bytes of stack; `seen` the bytes (a warning)
};

// The blocks the host hands a plug-in for as long as it is loaded, each
// between guard words (Guarded in host.h).
enum class HostBlock { ServicesTable, PluginBlock };
inline constexpr int kHostBlocks = 2;

// A breach that depends on what the host does next: the checks WARN of it.
// Every other one harms any host, and FAILs.
constexpr bool IsWarning(Rule rule) { return rule == Rule::X87Exceptions || rule == Rule::StackDepth; }

// The stack a call may use: a host's thread of this era has 1 MB, shared with
// the host's own frames, and a plug-in is one of several. Above it, a WARN.
inline constexpr std::size_t kStackBound = 64 * 1024;
// How far below the stack pointer the gate paints when asked to measure.
inline constexpr std::size_t kStackPainted = 256 * 1024;
// What the host reads through MessageCallback's answer: the camera block,
// kPluginBlockWords 32-bit words.
inline constexpr std::size_t kAnswerBytes = 16 * 4;

// One breach, kept as numbers, made text only when asked
// (ContractFaultText), so that a repeat allocates nothing.
struct ContractFault {
  int plugin;
  const char* call;  // "UpdateCallback"
  Rule rule;
  int which;  // the register (kSavedRegisterNames), the slot, the offset or argument; for X87Stack the stack's top
  std::uint64_t seen, expected;
  long count;
};

// "plug-in enginewatch: UpdateCallback left 1 value on the x87 register stack (51
// calls)", with the plug-in's name as given.
std::string ContractFaultText(const ContractFault& fault, const std::string& plugin);

// The gate's marks as a watcher in another process reads them, however the
// calling process ends (simhost's child mirrors them into a page it shares
// with simhost): which plug-in, which call, and the count of calls in and out.
struct CallMarks {
  std::atomic<std::int32_t> plugin{kNoPlugin};
  std::atomic<std::uint32_t> inAndOut{0};
  char call[48] = "";  // the call's name, cut short; empty between calls
};

class CallGate {
 public:
  // Every gate's marks also go to `marks`, from now on; null for none.
  static void MirrorTo(CallMarks* marks) { mirror_ = marks; }

  // The plug-in being called, and the entry point or callback
  // ("UpdateCallback"); kNoPlugin and null between calls.
  int ActivePlugin() const { return active_; }
  const char* ActiveCall() const { return activeCall_; }
  // Counts up as each call begins and as it ends, so it is odd while a call
  // is under way; a watchdog on another thread reads it.
  std::uint32_t CallsInAndOut() const { return inAndOut_.load(std::memory_order_acquire); }

  // Win32: esp mod 16 at each call, 0, 4, 8 or 12; unset (the default)
  // takes 4, 8 and 12 in turn. No effect natively.
  void SetStackOffset(std::optional<std::uint32_t> offset) { stackOffset_ = offset; }
  // The x87 control word every call starts with, whatever the stand-in's
  // own: by default a fresh Win32 thread's (fpu.h). MXCSR is the
  // stand-in's own, 0x1F80.
  void SetX87ControlWord(std::uint16_t word) { x87ControlWord_ = word; }
  // The services table the host handed `plugin`, held to `pristine` after
  // every call into that plug-in: a slot written is a fault, and the host's
  // value goes back at once.
  void WatchTable(int plugin, HostServices* handed, const HostServices* pristine);
  // The information block and callback table DLLInit filled, held to what
  // they hold now after every later call into `plugin`: a byte written is a
  // fault, and what DLLInit left goes back at once.
  void WatchBlocks(int plugin, void* info, std::size_t infoSize, void* callbacks, std::size_t callbackSize);
  // The 8-byte guard words just before and after a block the host hands
  // `plugin` for good, each holding `word`, held after every call into it:
  // a word written is a fault, and goes back at once.
  void WatchGuards(int plugin, HostBlock which, std::uint8_t* before, std::uint8_t* after, std::uint64_t word);
  // Paint kStackPainted bytes below the stack pointer before every
  // `every`th call and hold the depth it used to kStackBound (0, the
  // default: never; a painted call costs about 20 microseconds).
  void MeasureStack(unsigned every) { measureEvery_ = every; }
  // The guard word of the call under way or just made, for blocks the host
  // hands in (a new one each call).
  std::uintptr_t Guard() const { return guard_; }
  // A fault the host found in what `plugin`'s call `what` handed back, as
  // if the gate had: an unreadable answer, a guard word written.
  void NoteAfter(int plugin, const char* what, Rule rule, int which, std::uint64_t seen, std::uint64_t expected);
  // Called after every call and every load or unload, once the gate has
  // held it, with the call's name: what the process check watches.
  void AfterEachCall(std::function<void(const char*)> f) { afterEachCall_ = std::move(f); }
  // Draws the next call's canaries and guard word; Call does it itself.
  void Draw();

  // Win32: esp mod 16 at the calls so far, as the trampoline met it.
  const std::set<std::uint32_t>& StackOffsetsUsed() const { return stackOffsetsUsed_; }
  // Every breach so far, in the order first seen.
  const std::vector<ContractFault>& ContractFaults() const { return faults_; }

  // Whether this is the thread that calls the plug-ins: the one that made
  // the gate's first call. For asserts: a single thread calls them all.
  bool OnCallingThread();

  // Calls fn(args...) in `plugin`, as the host calls it.
  template <class R, class... P, class... A>
  R Call(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args);
  // Marks `plugin` as being called for `what` while f runs, for what the
  // host does without calling an entry point: loading and unloading.
  template <class F>
  decltype(auto) Around(int plugin, const char* what, F&& f);

 private:
  class Active;  // marks the plug-in and the call for the duration of a call

  struct Watched {
    HostServices* handed = nullptr;
    const HostServices* pristine = nullptr;
    std::uint8_t* info = nullptr;
    std::uint8_t* callbacks = nullptr;
    std::vector<std::uint8_t> infoAsLeft, callbacksAsLeft;
    struct Guards {
      std::uint8_t* before = nullptr;
      std::uint8_t* after = nullptr;
      std::uint64_t word = 0;
    } guards[kHostBlocks];
  };
  // The floating-point unit and flags before a load or unload.
  struct Before {
    std::uint16_t x87Control;
    std::uint32_t mxcsr;
  };

  std::uintptr_t Enter(const void* fn, const std::uintptr_t* words, std::size_t count);
  void Note(Rule rule, int which, std::uint64_t seen, std::uint64_t expected);
  void HoldToTheContract(const TrampolineFrame& frame);
  void HoldToTheFpu(std::uint16_t control, std::uint16_t status, std::uint16_t tags, std::uint32_t mxcsr,
                    std::uint16_t handedControl, std::uint32_t handedMxcsr);
  void HoldToTheTable();
  void HoldToTheBlocks();
  void HoldToTheGuards();
  Before BeforeAround();
  void AfterAround(const Before& before);

  template <class T>
  static std::uintptr_t Word(T value) {
    static_assert(std::is_pointer_v<T> || (std::is_integral_v<T> && sizeof(T) <= 4),
                  "every argument is a pointer or a 32-bit integer");
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<std::uintptr_t>(value);
    else
      return static_cast<std::uint32_t>(value);
  }

  static inline CallMarks* mirror_ = nullptr;
  std::optional<ThreadId> callingThread_;
  int active_ = kNoPlugin;
  const char* activeCall_ = nullptr;
  std::atomic<std::uint32_t> inAndOut_{0};  // written by this thread only
  std::optional<std::uint32_t> stackOffset_;
  [[maybe_unused]] unsigned callCount_ = 0;  // Win32: turns the stack offsets
  std::uint16_t x87ControlWord_ = fpu::kFreshThread;
  std::set<std::uint32_t> stackOffsetsUsed_;
  std::vector<Watched> watched_;  // by plug-in
  unsigned measureEvery_ = 0;
  unsigned callsSinceMeasured_ = 0;
  std::uint64_t draws_ = 0x853C49E6748FEA9Bull;  // splitmix64's state: canaries differ at every call
  std::uintptr_t canaries_[6] = {};
  std::uintptr_t guard_ = 0;
  std::function<void(const char*)> afterEachCall_;
  std::vector<ContractFault> faults_;
};

class CallGate::Active {
 public:
  Active(CallGate& gate, int plugin, const char* what)
      : gate_(gate), previous_(gate.active_), previousCall_(gate.activeCall_) {
    assert(gate.OnCallingThread());
    gate.active_ = plugin;
    gate.activeCall_ = what;
    Count();
  }
  ~Active() {
    gate_.active_ = previous_;
    gate_.activeCall_ = previousCall_;
    Count();
  }

 private:
  // One writer: a plain store, no locked increment on the hot path.
  void Count() {
    const std::uint32_t count = gate_.inAndOut_.load(std::memory_order_relaxed) + 1;
    if (CallMarks* m = mirror_) {
      const char* call = gate_.activeCall_ ? gate_.activeCall_ : "";
      std::size_t i = 0;
      for (; call[i] && i + 1 < sizeof m->call; ++i) m->call[i] = call[i];
      m->call[i] = '\0';
      m->plugin.store(gate_.active_, std::memory_order_relaxed);
      m->inAndOut.store(count, std::memory_order_release);
    }
    gate_.inAndOut_.store(count, std::memory_order_release);
  }
  CallGate& gate_;
  int previous_;
  const char* previousCall_;
};

template <class F>
decltype(auto) CallGate::Around(int plugin, const char* what, F&& f) {
  Active active(*this, plugin, what);
  struct Held {
    CallGate& gate;
    Before before;
    ~Held() {
      gate.AfterAround(before);
      if (gate.afterEachCall_) gate.afterEachCall_(gate.activeCall_);
    }
  } held{*this, BeforeAround()};
  return f();
}

template <class R, class... P, class... A>
R CallGate::Call(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args) {
  static_assert(sizeof...(P) <= kRegisterArguments, "at most six arguments");
  Active active(*this, plugin, what);
  // Padded to six words: natively the trampoline loads six registers.
  const std::uintptr_t words[kRegisterArguments] = {Word(static_cast<P>(args))...};
  const std::uintptr_t result = Enter(reinterpret_cast<const void*>(fn), words, sizeof...(P));
  if constexpr (!std::is_void_v<R>) return static_cast<R>(result);
}

}  // namespace host
