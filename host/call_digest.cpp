/*
 * Folds recorded calls into a running 64-bit hash. Add(const Call&) feeds in the plug-in index and
 * the slot, then visits the payload and feeds its fields in a fixed order, with the helpers
 * handling texts, objects and optional variables. Everything ends in the byte loop of Digest::Add,
 * which updates value_, so both the order of calls and the order of fields shape the result.
 */
#include "call_digest.h"

#include "overloaded.h"

namespace host {
namespace {

// The presence flag goes in first, so a null pointer (a false) differs from an empty string (a
// true with no bytes after it).
void AddText(Digest& d, const TextArg& text) {
  d.AddValue(text.has_value());
  if (text) d.Add(text->data(), text->size());
}

// Fields go in one by one, which keeps any padding inside ObjectArg out of the digest.
void AddObject(Digest& d, const ObjectArg& object) {
  d.AddValue(object.present);
  d.AddValue(object.isUserAircraft);
  d.AddValue(object.bytes);
}

// An unset variable adds its flag alone. A set one adds both number fields, whichever of them
// isInteger selects.
void AddVariable(Digest& d, const std::optional<Variable>& v) {
  d.AddValue(v.has_value());
  if (!v) return;
  d.AddValue(v->isInteger);
  d.AddValue(v->real);
  d.AddValue(v->integer);
}

}  // namespace

// Each byte is XORed in before the multiplication, which wraps modulo 2^64. Splitting the data
// over several calls gives the same value as one call.
void Digest::Add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
}

void Digest::Add(const Call& call) {
  AddValue(call.plugin);
  AddValue(call.slot);
  // No handler is generic, so a new CallData alternative will not compile until it is handled
  // here. Reordering the fields in a handler changes the digests.
  std::visit(Overloaded{
                 [&](const GetPluginBlockCall& c) { AddValue(c.reference); },
                 [&](const RegisterCodeCall& c) {
                   AddValue(c.registration);
                   AddValue(c.classCode);
                   AddValue(c.itemCode);
                   for (int slot : c.callbackSlotsSetBefore) AddValue(slot);
                 },
                 [&](const SendRequestCall& c) {
                   // The record pointer is left out, because an address can differ between runs.
                   AddValue(c.sent);
                   AddValue(c.returned);
                   AddVariable(*this, c.before);
                   AddVariable(*this, c.written);
                 },
                 [&](const LoadSoundCall& c) {
                   AddText(*this, c.file);
                   AddValue(c.handle);
                 },
                 [&](const SoundStatusCall& c) {
                   AddValue(c.sound);
                   AddValue(c.status);
                 },
                 [&](const StartSoundCall& c) {
                   AddValue(c.sound);
                   AddValue(c.level);
                 },
                 [&](const GetUserAircraftCall&) {},
                 [&](const NamedPartCall& c) {
                   AddObject(*this, c.object);
                   AddText(*this, c.part);
                 },
                 [&](const GetObjectNameCall& c) {
                   AddObject(*this, c.object);
                   // The whole 32-byte buffer goes in, whatever the capacity.
                   AddValue(c.name);
                   AddValue(c.capacity);
                 },
                 [&](const ObjectValueCall& c) { AddObject(*this, c.object); },
                 [&](const ObjectStateCall& c) {
                   AddObject(*this, c.object);
                   AddValue(c.state);
                 },
                 [&](const OffsetPositionCall& c) {
                   // Doubles are hashed by their bits, so 0.0 and -0.0 give different digests.
                   AddValue(c.position);
                   AddValue(c.offset);
                   AddValue(c.result);
                 },
                 [&](const SelectCameraCall& c) { AddValue(c.camera); },
                 [&](const CurrentCameraCall& c) { AddValue(c.camera); },
                 [&](const SetViewDirectionCall& c) {
                   AddValue(c.pitch);
                   AddValue(c.heading);
                   AddValue(c.third);
                 },
                 [&](const ShowTextCall& c) {
                   AddText(*this, c.text);
                   AddValue(c.duration);
                 },
                 [&](const SetPartAnimationCall& c) {
                   AddObject(*this, c.object);
                   AddText(*this, c.name);
                   AddValue(c.value);
                 },
                 // The slot alone: the words seen may be addresses, which differ from run
                 // to run; and digests of earlier runs stay valid.
                 [&](const UnmodelledCall&) { AddValue(call.slot); },
             },
             call.what);
}

}  // namespace host
