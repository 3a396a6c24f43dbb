// The call into a plug-in at the machine level, on both targets' x86
// processors: the arguments, guard words just above them (the caller's
// frame), the callee-saved registers loaded with canaries drawn for this
// call, the host's x87 control word with no exception flag set, and (when
// asked) a painted region below the stack pointer; then, as soon as the
// callee returns and before any C++ code runs, everything the calling
// contract says a callee keeps is recorded and the stand-in's own state is
// put back: its stack pointer and registers, clear direction and
// alignment-check flags, an x87 unit reset (fninit) with its own control
// word, its MXCSR and (Win32) its SEH chain head. Whatever a plug-in broke,
// the stand-in goes on as if it had not. The x87 state is always stored
// whole (fnstenv) and reset: its full tag word, not st(0) alone, says
// whether a register was left in use.
//
// Nothing may unwind through the trampoline: the plug-ins throw nothing
// across the boundary, and the services throw nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// What the trampoline needs for one call, and what it found afterwards. The
// assembly addresses it by these offsets: one word is a pointer's size.
struct TrampolineFrame {
  // Filled in before the call.
  const void* fn;
  const std::uintptr_t* args;  // Win32: `count` stack words; x86-64: six register words
  std::uintptr_t count;
  std::uintptr_t offset;     // Win32: esp mod 16 at the call instruction
  std::uintptr_t x87Handed;  // the control word the callee starts with
  // The stand-in's own, saved by the trampoline.
  std::uintptr_t ownSp, ownX87, ownMxcsr, ownSeh;
  // As the callee left them.
  std::uintptr_t spBefore, spAfter;  // at the call and after the return
  std::uintptr_t result;             // eax / rax
  std::uintptr_t flags;              // EFLAGS / RFLAGS
  std::uintptr_t mxcsr;
  std::uintptr_t seh;                // Win32: fs:[0]
  std::uintptr_t saved[6];           // the callee-saved registers, kSavedRegisterNames' order
  // Filled in before the call: what the callee-saved registers start
  // with, the guard word written kGuardWords times above the arguments,
  // and how many bytes below the stack pointer to paint (0: none).
  std::uintptr_t canaries[6];
  std::uintptr_t guard;
  std::uintptr_t paintBytes;
  // As the callee left them.
  std::uintptr_t guardsChanged;  // bit i: guard word i above the arguments was written
  std::uintptr_t stackUsed;      // bytes below the stack pointer written, within paintBytes
  std::uint8_t x87Env[28];       // fnstenv: control, status and tag words
};

// Words above the arguments a callee must not write; the painted region's word.
inline constexpr std::size_t kGuardWords = 8;

#if defined(_WIN32) && defined(__i386__)
inline constexpr std::size_t kSavedRegisters = 4;
inline constexpr const char* kSavedRegisterNames[] = {"ebx", "esi", "edi", "ebp"};
inline constexpr const char* kStackPointerName = "esp";
#else
inline constexpr std::size_t kSavedRegisters = 6;
inline constexpr const char* kSavedRegisterNames[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
inline constexpr const char* kStackPointerName = "rsp";
#endif
// x86-64: every argument travels in a register, at most six of them.
inline constexpr std::size_t kRegisterArguments = 6;

// The offsets the assembly uses, in words.
#define HOST_FRAME_WORD(field, word) \
  static_assert(offsetof(TrampolineFrame, field) == (word) * sizeof(std::uintptr_t), #field)
HOST_FRAME_WORD(fn, 0);
HOST_FRAME_WORD(args, 1);
HOST_FRAME_WORD(count, 2);
HOST_FRAME_WORD(offset, 3);
HOST_FRAME_WORD(x87Handed, 4);
HOST_FRAME_WORD(ownSp, 5);
HOST_FRAME_WORD(ownX87, 6);
HOST_FRAME_WORD(ownMxcsr, 7);
HOST_FRAME_WORD(ownSeh, 8);
HOST_FRAME_WORD(spBefore, 9);
HOST_FRAME_WORD(spAfter, 10);
HOST_FRAME_WORD(result, 11);
HOST_FRAME_WORD(flags, 12);
HOST_FRAME_WORD(mxcsr, 13);
HOST_FRAME_WORD(seh, 14);
HOST_FRAME_WORD(saved, 15);
HOST_FRAME_WORD(canaries, 21);
HOST_FRAME_WORD(guard, 27);
HOST_FRAME_WORD(paintBytes, 28);
HOST_FRAME_WORD(guardsChanged, 29);
HOST_FRAME_WORD(stackUsed, 30);
HOST_FRAME_WORD(x87Env, 31);
#undef HOST_FRAME_WORD

// Calls frame.fn as described, filling in the rest of the frame.
void CallThroughTrampoline(TrampolineFrame& frame);

}  // namespace host
