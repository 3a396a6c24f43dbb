// The one place where a recorded call becomes text.
#include <map>
#include <string>

#include "call_log.h"
#include "overloaded.h"
#include "text.h"

namespace host {
namespace {

// Turns one logged call into a line of text, and a whole log into a sentence about its unmodelled
// slots. The small helpers each format one kind of argument; CallText picks the ones that fit the
// call's payload and wraps the result in the name from ServiceName. Nothing here keeps state or
// changes the log.
std::string Code(FourCC code) { return "'" + CodeText(code) + "'"; }
// An absent text gives a bare null, so it stays distinct from a present but empty one, which goes
// through QuotedText.
std::string Text(const TextArg& text) { return text ? QuotedText(*text) : "null"; }
std::string Answer(const std::string& text) { return "-> " + text; }

// Absence is tested first, then the user's aircraft; only other objects show their bytes.
std::string Object(const ObjectArg& object) {
  if (!object.present) return "null";
  if (object.isUserAircraft) return "user-aircraft";
  static const char digits[] = "0123456789abcdef";
  std::string hex = "handle:";
  for (std::uint8_t b : object.bytes.opaque) {
    // High half first, bytes in stored order: 0x3f adds "3f".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string Triple(const std::array<double, 3>& v) {
  return "(" + RealText(v[0]) + ", " + RealText(v[1]) + ", " + RealText(v[2]) + ")";
}

std::string Name(const std::array<char, 32>& name) {
  std::string given;
  for (char c : name) {
    // The name ends at the first zero byte; one that fills all 32 characters has none, and the
    // loop's bound ends it.
    if (c == '\0') break;
    given += c;
  }
  return QuotedText(given);
}

std::string Args(std::initializer_list<std::string> args) {
  std::string text;
  // The separator depends on the text so far, so an empty first argument leaves no leading comma.
  for (const std::string& a : args) text += (text.empty() ? "" : ", ") + a;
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
  // There is no catch-all lambda, so a new payload type needs its own here, and each must return
  // std::string.
  const std::string args = std::visit(
      Overloaded{
          [](const GetPluginBlockCall& c) { return std::to_string(c.reference); },
          [](const RegisterCodeCall& c) {
            return Args({std::to_string(c.registration), Code(c.classCode), Code(c.itemCode)});
          },
          [](const SendRequestCall& c) {
            std::string text = Args({Code(c.sent.operation), Code(c.sent.variable)});
            // Only a kGetd request shows the value held before it, or "unset" if there was none.
            if (c.sent.operation == kGetd) text += ", " + (c.before ? VariableText(*c.before) : "unset");
            if (c.written) text += ", " + VariableText(*c.written);
            return text;
          },
          [](const LoadSoundCall& c) { return Args({Text(c.file), Answer(std::to_string(c.handle))}); },
          [](const SoundStatusCall& c) {
            return Args({std::to_string(c.sound), Answer(std::to_string(c.status))});
          },
          [](const StartSoundCall& c) { return Args({std::to_string(c.sound), FloatText(c.level)}); },
          [](const GetUserAircraftCall&) { return std::string(); },
          [](const NamedPartCall& c) { return Args({Object(c.object), Text(c.part)}); },
          [](const GetObjectNameCall& c) {
            return Args({Object(c.object), Name(c.name), std::to_string(c.capacity)});
          },
          [](const ObjectValueCall& c) { return Object(c.object); },
          [](const ObjectStateCall& c) {
            return Args({Object(c.object), Answer(std::to_string(c.state))});
          },
          [](const OffsetPositionCall& c) {
            return Args({Triple(c.position), Triple(c.offset), Answer(Triple(c.result))});
          },
          [](const SelectCameraCall& c) { return Code(c.camera); },
          [](const CurrentCameraCall& c) { return Answer(Code(c.camera)); },
          [](const SetViewDirectionCall& c) {
            return Args({FloatText(c.pitch), FloatText(c.heading), std::to_string(c.third)});
          },
          [](const ShowTextCall& c) { return Args({Text(c.text), std::to_string(c.duration)}); },
          [](const SetPartAnimationCall& c) {
            return Args({Object(c.object), Text(c.name), std::to_string(c.value)});
          },
          [](const UnmodelledCall& c) {
            std::string words;
            // Each word brings its own leading space, since the text is appended straight after
            // kSeenWordsName.
            for (std::uintptr_t word : c.seen) words += " " + WordText(word);
            return words;
          },
      },
      call.what);
  // Its slot is beside it wherever it is printed.
  if (call.IsUnmodelled()) return std::string("not modelled here: ") + kSeenWordsName + args + " -> 0";
  // An answer stays inside the parentheses: a null file with handle 3 gives "(null, -> 3)" after
  // the name.
  return ServiceName(call) + "(" + args + ")";
}

}  // namespace host
