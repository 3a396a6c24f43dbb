// The one way into a plug-in: every entry point and callback is called
// through the gate, as the host calls it. The gate marks which plug-in and
// which call is under way (the services and the crash handlers ask), hands
// the callee the host's FPU state and takes the stand-in's own back after
// it, and on Win32 calls through the trampoline that misaligns the stack and
// sees what the callee left behind. What a callee broke is noted as a
// fault, each distinct fault once with how often it happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "call_log.h"
#include "fpu.h"
#include "plugin_abi.h"
#include "stack_call.h"

namespace host {

// ActiveCall() while the system's loader loads or unloads a plug-in's
// library: its static constructors and DllMain run then.
inline constexpr char kLoadingCall[] = "loading the library";
inline constexpr char kUnloadingCall[] = "unloading the library";

class CallGate {
 public:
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

  // Win32: what the last call left behind, and the offsets used so far.
  const StackCheck& LastStackCheck() const { return lastStackCheck_; }
  const std::set<std::uint32_t>& StackOffsetsUsed() const { return stackOffsetsUsed_; }
  // "esp moved by 4 (12 calls)": calls that broke the stack contract.
  std::vector<std::string> StackFaults() const;
  // Calls that left the x87 control word or MXCSR's control bits other than
  // they were handed.
  std::vector<std::string> FpuFaults() const;

  // Calls fn(args...) in `plugin`, as the host calls it.
  template <class R, class... P, class... A>
  R Call(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args);
  // Marks `plugin` as being called for `what` while f runs, for what the
  // host does without calling an entry point: loading and unloading.
  template <class F>
  decltype(auto) Around(int plugin, const char* what, F&& f);

 private:
  class Active;    // marks the plug-in and the call for the duration of a call
  class FpuScope;  // the floating-point state of one call

  // Kept as numbers, made text only when asked, so that a repeat allocates
  // nothing and the allocation check sees none.
  struct StackFault {
    std::string text;
    long count;
  };
  struct FpuFault {
    const char* call;
    bool mxcsr;  // else the x87 control word
    std::uint32_t left, handed;
    long count;
  };

  void NoteStackCheck();
  void NoteFpuFault(const char* call, bool mxcsr, std::uint32_t left, std::uint32_t handed);
  static std::uint32_t StackWord(std::uint32_t value) { return value; }
  template <class T>
  static std::uint32_t StackWord(T* value) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
  }

  int active_ = kNoPlugin;
  const char* activeCall_ = nullptr;
  std::atomic<std::uint32_t> inAndOut_{0};  // written by this thread only
  std::optional<std::uint32_t> stackOffset_;
  [[maybe_unused]] unsigned callCount_ = 0;  // Win32: turns the stack offsets
  std::uint16_t x87ControlWord_ = fpu::kFreshThread;
  StackCheck lastStackCheck_;
  std::set<std::uint32_t> stackOffsetsUsed_;
  std::vector<StackFault> stackFaults_;
  std::vector<FpuFault> fpuFaults_;
};

class CallGate::Active {
 public:
  Active(CallGate& gate, int plugin, const char* what)
      : gate_(gate), previous_(gate.active_), previousCall_(gate.activeCall_) {
    gate.active_ = plugin;
    gate.activeCall_ = what;
    Count();
  }
  ~Active() {
    Count();
    gate_.active_ = previous_;
    gate_.activeCall_ = previousCall_;
  }

 private:
  // One writer: a plain store, no locked increment on the hot path.
  void Count() { gate_.inAndOut_.store(gate_.inAndOut_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  CallGate& gate_;
  int previous_;
  const char* previousCall_;
};

// The host's x87 control word going in, the stand-in's own state back
// coming out, and a fault for a callee that left either word other than it
// was handed.
class CallGate::FpuScope {
 public:
  FpuScope(CallGate& gate, const char* what)
      : gate_(gate), what_(what), ownX87_(fpu::X87ControlWord()), mxcsr_(fpu::Mxcsr()) {
    fpu::SetX87ControlWord(gate.x87ControlWord_);
  }
  ~FpuScope() {
    const std::uint16_t x87 = fpu::X87ControlWord();
    const std::uint32_t mxcsr = fpu::Mxcsr();
    if ((x87 ^ gate_.x87ControlWord_) & fpu::kX87ControlBits)
      gate_.NoteFpuFault(what_, false, x87, gate_.x87ControlWord_);
    if ((mxcsr ^ mxcsr_) & fpu::kMxcsrControlBits) gate_.NoteFpuFault(what_, true, mxcsr, mxcsr_);
    fpu::SetX87ControlWord(ownX87_);
    fpu::SetMxcsr(mxcsr_);
  }

 private:
  CallGate& gate_;
  const char* what_;
  std::uint16_t ownX87_;
  std::uint32_t mxcsr_;
};

template <class F>
decltype(auto) CallGate::Around(int plugin, const char* what, F&& f) {
  Active active(*this, plugin, what);
  return f();
}

template <class R, class... P, class... A>
R CallGate::Call(int plugin, const char* what, R(PLUGIN_CDECL* fn)(P...), A... args) {
  Active active(*this, plugin, what);
  FpuScope fpu(*this, what);
#if defined(_WIN32) && defined(__i386__)
  static_assert(((sizeof(P) <= 4) && ...), "every argument is one 32-bit word");
  const std::uint32_t words[] = {StackWord(static_cast<P>(args))..., 0};
  const std::uint32_t offset = stackOffset_ ? *stackOffset_ : 4 + 4 * (callCount_++ % 3);
  std::uint32_t eax = 0;
  lastStackCheck_ = CallAtStackOffset(reinterpret_cast<const void*>(fn), words, sizeof...(P), offset, eax);
  NoteStackCheck();
  if constexpr (!std::is_void_v<R>) return static_cast<R>(eax);
#else
  return fn(static_cast<P>(args)...);
#endif
}

}  // namespace host
