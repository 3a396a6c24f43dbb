// The one place where a recorded call becomes text.
#include <map>
#include <optional>
#include <string>

#include "call_log.h"
#include "overloaded.h"
#include "text.h"

namespace host {
namespace {

std::string Quoted(FourCC code) { return "'" + CodeText(code) + "'"; }

// Each kind's text; a kind that may be left out answers nullopt then.
std::string ArgumentText(kind::Integer, std::int32_t v) { return std::to_string(v); }
std::string ArgumentText(kind::Sound, SoundHandle v) { return std::to_string(v); }
std::string ArgumentText(kind::Code, FourCC code) { return Quoted(code); }
std::string ArgumentText(kind::Single, float v) { return FloatText(v); }
std::string ArgumentText(kind::Text, const TextArg& text) { return text ? QuotedText(*text) : "null"; }

std::string ArgumentText(kind::Object, const ObjectArg& object) {
  if (!object.present) return "null";
  if (object.isUserAircraft) return "user-aircraft";
  static const char digits[] = "0123456789abcdef";
  std::string hex = "handle:";
  for (std::uint8_t b : object.bytes.opaque) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string ArgumentText(kind::Triple, const std::array<double, 3>& v) {
  return "(" + RealText(v[0]) + ", " + RealText(v[1]) + ", " + RealText(v[2]) + ")";
}

std::string ArgumentText(kind::NameBuffer, const std::array<char, 32>& name) {
  std::string given;
  for (char c : name) {
    if (c == '\0') break;
    given += c;
  }
  return QuotedText(given);
}

std::string ArgumentText(kind::Request, const VarRequest& r) { return Quoted(r.operation) + ", " + Quoted(r.variable); }

std::optional<std::string> ArgumentText(kind::ValueRead, const std::optional<Variable>& before,
                                        const SendRequestCall& call) {
  if (call.sent.operation != kGetd) return std::nullopt;
  return before ? VariableText(*before) : "unset";
}

std::optional<std::string> ArgumentText(kind::ValueWritten, const std::optional<Variable>& written) {
  if (!written) return std::nullopt;
  return VariableText(*written);
}

// The registry's arguments of the call, those it writes, in order.
template <class Payload>
std::string Arguments(const Payload& call) {
  std::string text;
  ForEachArgument(call, [&](auto kind, auto role, const auto& value) {
    if constexpr (role != Role::Unwritten) {
      std::optional<std::string> arg;
      if constexpr (requires { ArgumentText(kind, value, call); })
        arg = ArgumentText(kind, value, call);
      else
        arg = ArgumentText(kind, value);
      if (arg) text += (text.empty() ? "" : ", ") + (role == Role::Answer ? "-> " + *arg : *arg);
    }
  });
  return text;
}

}  // namespace

// The payload's index picks the entry, so kServices must keep the order of the variant's
// alternatives.
std::string ServiceName(const Call& call) {
  // The payload's alternative is the service (call_log.h).
  if (!call.IsUnmodelled()) return kServices[call.what.index()].name;
  return "slot " + std::to_string(call.slot);
}

std::string UnmodelledSlotsText(const CallLog& calls) {
  // The map sorts by slot: calls to 7, 3 and 7 give "slots 3 (1 call), 7 (2 calls) are not
  // modelled here".
  std::map<int, long> counts;  // slot: calls
  for (const Call& call : calls)
    if (call.IsUnmodelled()) ++counts[call.slot];
  std::string slots;
  for (const auto& [slot, count] : counts)
    slots += (slots.empty() ? "" : ", ") + std::to_string(slot) + " (" + std::to_string(count) +
             (count == 1 ? " call)" : " calls)");
  // With nothing counted the result is empty rather than a sentence without slots.
  if (counts.empty()) return {};
  return (counts.size() == 1 ? "slot " + slots + " is" : "slots " + slots + " are") + " not modelled here";
}

std::string CallText(const Call& call) {
  // Its slot is beside it wherever it is printed.
  if (const auto* unmodelled = call.As<UnmodelledCall>()) {
    std::string words;
    for (std::uintptr_t word : unmodelled->seen) words += " " + WordText(word);
    return std::string("not modelled here: ") + kSeenWordsName + words + " -> 0";
  }
  return ServiceName(call) + "(" +
         std::visit(Overloaded{[](const UnmodelledCall&) { return std::string(); },
                               [](const auto& c) { return Arguments(c); }},
                    call.what) +
         ")";
}

}  // namespace host
