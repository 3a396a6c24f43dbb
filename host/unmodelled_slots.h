// What the stand-in answers in the slots it does not model, and why.
//
// The host's table has 537 slots; the stand-in models 17 of them
// (service_registry.h), every slot the ABI header gives a type. The other
// 520 are typed only as ReservedServiceFn, void(*)(): the real host may
// well provide them, and another builder's plug-in may call them, but
// nothing here says what they take or return. So each holds a stub of its
// own, written in assembly so that no compiler or flag can change what it
// does, which records the call (the slot, and the words below) and gives
// the one answer a caller cannot trip over, the same on every call:
//
// - cdecl with a plain `ret`: the caller removes whatever it pushed. A
//   caller of a function that returns a structure pushes a hidden pointer
//   to it first; the stub leaves that to the caller too, as MSVC's callers
//   expect (a function GCC builds for i386 returning a structure would pop
//   it itself, `ret $4`, and leave every such caller's stack one word off).
// - eax and edx 0 (natively rax, rdx, xmm0 and xmm1): an integer, a 64-bit
//   integer, a null pointer, false; natively also a double 0.0.
// - The x87 register stack left empty, as a function returning an integer
//   or nothing leaves it. No unmodelled slot is typed as returning a double,
//   and a value pushed for a caller that expects none would stay on its
//   stack, a contract fault blamed on the plug-in. An i386 caller that does
//   expect a double pops an empty register: a NaN under the default
//   exception masks, and the stack's top moved, which the contract check
//   names as that plug-in's.
// - No unmodelled slot is typed as returning a structure either (the one
//   that is, OffsetPosition, is modelled). A caller built by MSVC reads a
//   returned structure through the pointer it gets back in eax; for an
//   unmodelled slot it gets 0, reads address 0 and crashes, and the crash
//   is the plug-in's, reported as any other. Its stack is as it left it.
// - ebx, esi, edi and ebp (natively rbx, rbp, r12-r15), the direction flag,
//   the x87 control word and MXCSR as the caller had them. The direction
//   flag is cleared while the stub records and put back as the caller had
//   it, so that a caller that broke that rule cannot harm the stand-in nor
//   hide its breach.
//
// What the call passed: a stub cannot know how many arguments there were,
// so it records a fixed number of words as seen. On i386, the first six
// words of the caller's stack above the return address: the arguments, and
// past them whatever lay there. Natively, the six integer argument
// registers (rdi, rsi, rdx, rcx, r8, r9), whether the caller set them or
// not; arguments in SSE registers are not seen.
//
// What the plug-in does with the answers is not judged: by default a call
// to an unmodelled slot is a warning of `simhost check services`, and
// `run` counts it; under --strict it fails both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host_services.h"

namespace host {

inline constexpr std::size_t kSeenWords = 6;
using SeenWords = std::array<std::uintptr_t, kSeenWords>;

// What SeenWords are, in this build's words.
#if defined(_WIN32) && defined(__i386__)
inline constexpr const char* kSeenWordsName = "stack words";
#else
inline constexpr const char* kSeenWordsName = "argument registers";
#endif

// The two sets of stubs: the recording services' (services.cpp records the
// call in the host's log) and the quiet services' (quiet.cpp counts it).
enum class UnmodelledStubs { Recording, Quiet };

}  // namespace host

// The assembly (unmodelled_slots_win32.cpp, _posix.cpp): each set is 537
// stubs of 16 bytes, slot 0 first. Not functions to call by these names.
extern "C" void host_recording_stubs();
extern "C" void host_quiet_stubs();
// What the stubs call, with the slot and the words they saw; cdecl, as the
// assembly calls them. Defined beside the services of each table.
extern "C" void PLUGIN_CDECL host_record_unmodelled(std::int32_t slot, const std::uintptr_t* seen);
extern "C" void PLUGIN_CDECL host_count_unmodelled(std::int32_t slot, const std::uintptr_t* seen);

namespace host {

// The stub of `slot` in a set.
inline ReservedServiceFn UnmodelledStub(UnmodelledStubs stubs, std::size_t slot) {
  constexpr std::size_t kStubBytes = 16;
  const auto first = reinterpret_cast<std::uintptr_t>(stubs == UnmodelledStubs::Recording ? &host_recording_stubs
                                                                                          : &host_quiet_stubs);
  return reinterpret_cast<ReservedServiceFn>(first + kStubBytes * slot);
}

}  // namespace host
