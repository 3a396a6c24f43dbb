#include "call_gate.h"

#include <fmt/format.h>

#include "tally.h"

namespace host {
namespace {

// " (3 calls)" after a fault seen more than once.
std::string CallCount(long count) { return count == 1 ? "" : " (" + std::to_string(count) + " calls)"; }

}  // namespace

void CallGate::NoteStackCheck() {
  stackOffsetsUsed_.insert(lastStackCheck_.offset);
  if (lastStackCheck_.fault.empty()) return;
  const std::string& fault = lastStackCheck_.fault;
  CountDistinct(
      stackFaults_, [&](const StackFault& f) { return f.text == fault; }, [&] { return StackFault{fault, 0}; });
}

void CallGate::NoteFpuFault(const char* call, bool mxcsr, std::uint32_t left, std::uint32_t handed) {
  CountDistinct(
      fpuFaults_,
      [&](const FpuFault& f) { return f.call == call && f.mxcsr == mxcsr && f.left == left && f.handed == handed; },
      [&] { return FpuFault{call, mxcsr, left, handed, 0}; });
}

std::vector<std::string> CallGate::StackFaults() const {
  std::vector<std::string> texts;
  for (const StackFault& f : stackFaults_) texts.push_back(f.text + CallCount(f.count));
  return texts;
}

std::vector<std::string> CallGate::FpuFaults() const {
  std::vector<std::string> texts;
  for (const FpuFault& f : fpuFaults_)
    texts.push_back(fmt::format("{} left {} at {:#06x}, called with {:#06x}{}", f.call,
                                f.mxcsr ? "MXCSR" : "the x87 control word", f.left, f.handed, CallCount(f.count)));
  return texts;
}

}  // namespace host
