// The call into a plug-in at the machine level, on both targets' x86
// processors: the arguments, the callee-saved registers loaded with canaries,
// the host's x87 control word; then, as soon as the callee returns and before
// any C++ code runs, everything the calling contract says a callee keeps is
// recorded and the stand-in's own state is put back: its stack pointer and
// registers, a clear direction flag, an empty x87 stack with its own control
// word, its MXCSR and (Win32) its SEH chain head. Whatever a plug-in broke,
// the stand-in goes on as if it had not. The x87 stack counts as empty when
// its top is at 0 and st(0) is empty: a callee that left values there moved
// the top, or filled st(0) when it left all eight.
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
  std::uint8_t x87Env[28];           // fnstenv: control, status and tag words
};

#if defined(_WIN32) && defined(__i386__)
inline constexpr std::size_t kSavedRegisters = 4;
inline constexpr const char* kSavedRegisterNames[] = {"ebx", "esi", "edi", "ebp"};
inline constexpr std::uintptr_t kRegisterCanaries[] = {0x0B0B0B0B, 0x05050505, 0x0D0D0D0D, 0x0E0E0E0E};
inline constexpr const char* kStackPointerName = "esp";
#else
inline constexpr std::size_t kSavedRegisters = 6;
inline constexpr const char* kSavedRegisterNames[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
inline constexpr std::uintptr_t kRegisterCanaries[] = {0x0B0B0B0B0B0B0B0B, 0x0E0E0E0E0E0E0E0E, 0x0C0C0C0C0C0C0C0C,
                                                       0x0D0D0D0D0D0D0D0D, 0x0404040404040404, 0x0F0F0F0F0F0F0F0F};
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
HOST_FRAME_WORD(x87Env, 21);
#undef HOST_FRAME_WORD

// Calls frame.fn as described, filling in the rest of the frame.
void CallThroughTrampoline(TrampolineFrame& frame);

}  // namespace host
