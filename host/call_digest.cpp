#include "call_digest.h"

#include "overloaded.h"

namespace host {
namespace {

// Each kind's bits; a plain value is digested as it is stored.
template <class Kind>
void AddArgument(Digest& d, Kind, const typename Kind::Type& value) {
  d.AddValue(value);
}

void AddArgument(Digest& d, kind::Text, const TextArg& text) {
  d.AddValue(text.has_value());
  if (text) d.Add(text->data(), text->size());
}

void AddArgument(Digest& d, kind::Object, const ObjectArg& object) {
  d.AddValue(object.present);
  d.AddValue(object.isUserAircraft);
  d.AddValue(object.bytes);
}

void AddArgument(Digest& d, kind::SlotList, const std::vector<int>& slots) {
  for (int slot : slots) d.AddValue(slot);
}

void AddArgument(Digest&, kind::Address, const void*) {}

void AddVariable(Digest& d, const std::optional<Variable>& v) {
  d.AddValue(v.has_value());
  if (!v) return;
  d.AddValue(v->isInteger);
  d.AddValue(v->real);
  d.AddValue(v->integer);
}
void AddArgument(Digest& d, kind::ValueRead, const std::optional<Variable>& v) { AddVariable(d, v); }
void AddArgument(Digest& d, kind::ValueWritten, const std::optional<Variable>& v) { AddVariable(d, v); }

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
  std::visit(Overloaded{
                 // The slot alone: the words seen may be addresses, which differ from run
                 // to run; and digests of earlier runs stay valid.
                 [&](const UnmodelledCall&) { AddValue(call.slot); },
                 [&](const auto& c) {
                   ForEachArgument(c, [&](auto kind, auto, const auto& value) { AddArgument(*this, kind, value); });
                 },
             },
             call.what);
}

}  // namespace host
