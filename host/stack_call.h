// Win32 only: calling into a plug-in on a stack misaligned as an old 32-bit
// host leaves it, and checking what the callee left behind.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// What one call into a plug-in left behind.
struct StackCheck {
  std::uint32_t offset = 0;  // esp mod 16 at the call instruction
  std::string fault;         // empty when esp and callee-saved registers survived
};

#if defined(_WIN32) && defined(__i386__)
// Calls fn with `count` 32-bit argument words (cdecl) with esp at `offset`
// mod 16; the callee's eax lands in eax.
StackCheck CallAtStackOffset(const void* fn, const std::uint32_t* words, std::uint32_t count,
                             std::uint32_t offset, std::uint32_t& eax);
#endif

}  // namespace host
