// The 17 services over the simulated world, and what the stub in every
// other slot records (unmodelled_slots.h). Each records one typed call in the
// host's log and changes only the world.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "allocation_count.h"
#include "text.h"
#include "host.h"
#include "service_registry.h"
#include "trig.h"

namespace host {

namespace {
// Which of two NaNs an addition hands on depends on the order its operands
// were compiled in, which differs between targets: the host answers NaN as
// one NaN of its own.
double OneNaN(double x) { return x != x ? std::bit_cast<double>(0x7FF8000000000000ull) : x; }
}  // namespace

// The project's own sine and cosine: the C runtimes' differ in last bits,
// and the stand-in must answer the same on every target.
Position3 OffsetPositionRule(const double (&p)[3], const double (&offset)[3]) {
  // The offset array holds pitch, heading and distance, in that order. Height also rises by a
  // quarter of the heading, whatever the distance: with pitch 0, heading 2 and distance 0, x and z
  // stay as they were and y grows by 0.5.
  const double pitch = offset[0], heading = offset[1], d = offset[2];
  return {{OneNaN(p[0] + d * trig::Cos(pitch) * trig::Sin(heading)),
           OneNaN(p[1] + d * trig::Sin(pitch) + 0.25 * heading),
           OneNaN(p[2] + d * trig::Cos(pitch) * trig::Cos(heading))}};
}

namespace {

Host& Current() { return Host::Current(); }

// What a service allocates for its record and the world is the stand-in's,
// not the plug-in's that called it.
using NotThePlugins = allocation_count::NotCounted;
World& TheWorld() { return Current().world; }

// The slot is the payload's service's own.
template <class Payload>
void Record(Payload payload) {
  // Payload::kService ties the payload type to its slot at compile time, so a service cannot log
  // under another one's number.
  Current().Record(SlotOf(Payload::kService), std::move(payload));
}

// A null pointer becomes nullopt, so the log can tell it from an empty text.
TextArg Text(const char* text) { return text ? TextArg(text) : std::nullopt; }

// An argument the interface does not allow: told, and the host goes on as
// if it had been harmless.
void Misused(const char* what) { Current().NoteMisuse(what); }

TextArg Text(const char* text, Service service, const char* argument) {
  if (!text) Misused(fmt::format("called {} with a null {}", NameOf(service), argument).c_str());
  return Text(text);
}

// A null handle returns early, before anything is read through it. The user aircraft is recognised
// by its bytes, not by its address, so a plug-in's own copy of the handle still counts as the user
// aircraft.
ObjectArg Object(const ObjectHandle* handle) {
  ObjectArg arg;
  if (!handle) return arg;
  arg.present = true;
  arg.bytes = *handle;
  arg.isUserAircraft = std::memcmp(handle, &TheWorld().userAircraft, sizeof *handle) == 0;
  return arg;
}

std::array<double, 3> Triple(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

std::int32_t* PLUGIN_CDECL GetPluginBlock(std::int32_t reference) {
  const NotThePlugins own;
  Record(GetPluginBlockCall{reference});
  // Guarded too, though no one holds it: a write past it stays in it.
  static Guarded<std::array<std::int32_t, kPluginBlockWords>> unknownReference;
  LoadedPlugin* p = Current().PluginByReference(reference);
  return p ? p->pluginBlock.block.data() : unknownReference.block.data();
}

void PLUGIN_CDECL RegisterCode(std::int32_t registration, FourCC classCode, FourCC itemCode) {
  const NotThePlugins own;
  Host& host = Current();
  const int plugin = host.ActivePlugin();
  RegisterCodeCall call{registration, classCode, itemCode, {}};
  if (plugin >= 0) call.callbackSlotsSetBefore = host.Plugin(plugin).CallbackSlotsSet();
  Record(std::move(call));
  TheWorld().registeredCodes.emplace(std::pair{classCode, itemCode}, plugin);
}

// Bytes of a record the host fills or a request writes as its value.
bool IsValueByte(std::size_t i, bool integer) {
  const std::size_t begin = offsetof(VarRequest, value);
  const std::size_t end = begin + (integer ? 4 : 8);
  return i >= begin && i < end;
}

std::int32_t PLUGIN_CDECL SendRequest(VarRequest* request) {
  const NotThePlugins own;
  Host& host = Current();
  if (!request) {
    Misused("called SendRequest with a null request, which the host would read and write");
    return 0;
  }
  if (request->operation != kGetd && request->operation != kSetd)
    Misused(fmt::format("sent a request with operation {}, neither getd nor setd", CodeText(request->operation)).c_str());
  const FourCC code = request->variable;
  const bool integer = IsIntegerRequest(*request);
  SendRequestCall call{request, *request, {}, std::nullopt, std::nullopt};
  auto& variables = TheWorld().variables;
  if (const auto found = variables.find(code); found != variables.end()) call.before = found->second;
  // A read of the other type than the value's gets it converted; the
  // flight's summary names the mismatch. A double is copied, never returned
  // by a function: on i686 that passes it through the x87 unit, which would
  // quieten a signalling NaN.
  if (request->operation == kGetd && call.before) {
    if (integer)
      request->value.integer = call.before->isInteger ? call.before->integer : AsInteger(*call.before);
    else if (call.before->isInteger)
      request->value.real = static_cast<double>(call.before->integer);
    else
      request->value.real = call.before->real;
  } else if (request->operation == kSetd) {
    Variable written;
    written.isInteger = integer;
    if (written.isInteger)
      written.integer = request->value.integer;
    else
      written.real = request->value.real;
    variables[code] = written;
    call.written = written;
  }
  if (host.scribble.on) {
    const std::uint32_t n = ++host.scribble.count;
    auto* bytes = reinterpret_cast<std::uint8_t*>(request);
    for (std::size_t i = 0; i < sizeof *request; ++i)
      if (!IsValueByte(i, integer)) bytes[i] = static_cast<std::uint8_t>(0x80 | ((n * 37 + i * 11) & 0x7F));
  }
  call.returned = *request;
  Record(std::move(call));
  return 1;
}

SoundHandle PLUGIN_CDECL LoadSound(const char* fileName) {
  const NotThePlugins own;
  const SoundHandle handle = ++TheWorld().lastSound;
  Record(LoadSoundCall{Text(fileName, Service::LoadSound, "file name"), handle});
  return handle;
}

std::int32_t PLUGIN_CDECL SoundStatus(SoundHandle sound) {
  const NotThePlugins own;
  const World& w = TheWorld();
  const auto it = w.soundStatusOf.find(sound);
  const std::int32_t status = it != w.soundStatusOf.end() ? it->second : w.soundStatus;
  Record(SoundStatusCall{sound, status});
  return status;
}

void PLUGIN_CDECL StartSound(SoundHandle sound, float level) {
  const NotThePlugins own;
  Record(StartSoundCall{sound, level});
}

void PLUGIN_CDECL GetUserAircraft(ObjectHandle* handle) {
  const NotThePlugins own;
  Record(GetUserAircraftCall{});
  if (!handle) return Misused("called GetUserAircraft with a null handle, which the host would write");
  *handle = TheWorld().userAircraft;
}

void PLUGIN_CDECL NamedPart(const ObjectHandle* handle, const char* partName) {
  const NotThePlugins own;
  Record(NamedPartCall{Object(handle), Text(partName, Service::NamedPart, "part name")});
}

void PLUGIN_CDECL GetObjectName(const ObjectHandle* handle, char* buffer, std::int32_t capacity) {
  const NotThePlugins own;
  const auto& name = TheWorld().aircraftName;
  const std::size_t n = capacity < 0 ? 0 : std::min<std::size_t>(capacity, name.size());
  if (!buffer && n) Misused("called GetObjectName with a null buffer, which the host would write");
  if (buffer) std::memcpy(buffer, name.data(), n);
  Record(GetObjectNameCall{Object(handle), name, capacity});
}

void PLUGIN_CDECL ObjectValue(const ObjectHandle* handle, void* value) {
  const NotThePlugins own;
  Record(ObjectValueCall{Object(handle)});
  const double scratch = 1.0;  // the host's to choose; the plug-ins never read it
  if (!value) return Misused("called ObjectValue with a null value, which the host would write");
  std::memcpy(value, &scratch, sizeof scratch);
}

void PLUGIN_CDECL ObjectState(const ObjectHandle* handle, std::int32_t* state) {
  const NotThePlugins own;
  const std::int32_t flag = TheWorld().stateFlag;
  Record(ObjectStateCall{Object(handle), flag});
  if (!state) return Misused("called ObjectState with a null state, which the host would write");
  *state = flag;
}

Position3 PLUGIN_CDECL OffsetPosition(const double (*position)[3], const double (*offset)[3]) {
  const NotThePlugins own;
  if (!position || !offset) {
    Misused("called OffsetPosition with a null position or offset, which the host would read");
    return {};
  }
  const Position3 result = OffsetPositionRule(*position, *offset);
  Record(OffsetPositionCall{Triple(*position), Triple(*offset), Triple(result.v)});
  return result;
}

void PLUGIN_CDECL SelectCamera(FourCC camera) {
  const NotThePlugins own;
  Record(SelectCameraCall{camera});
  TheWorld().requestedCamera = camera;
}

FourCC PLUGIN_CDECL CurrentCamera() {
  const NotThePlugins own;
  const FourCC camera = TheWorld().activeCamera;
  Record(CurrentCameraCall{camera});
  return camera;
}

void PLUGIN_CDECL SetViewDirection(float pitch, float heading, std::int32_t third) {
  const NotThePlugins own;
  Record(SetViewDirectionCall{pitch, heading, third});
  TheWorld().viewDirection = {pitch, heading};
}

void PLUGIN_CDECL ShowText(const char* text, std::int32_t duration) {
  const NotThePlugins own;
  Record(ShowTextCall{Text(text, Service::ShowText, "text"), duration});
}

void PLUGIN_CDECL SetPartAnimation(const ObjectHandle* handle, const char* name, std::int32_t value) {
  const NotThePlugins own;
  Record(SetPartAnimationCall{Object(handle), Text(name, Service::SetPartAnimation, "name"), value});
  TheWorld().animations[name ? name : ""] = value;
}

}  // namespace

const HostServices& Host::ServicesTable() {
  // Built once, at the first call, and the same table is returned from then on. The macro looks
  // functions up by field name, so those above must keep the names of their HostServices members.
  static const HostServices table = AssembleTable(HOST_MODELLED_SERVICE_FUNCTIONS, UnmodelledStubs::Recording);
  return table;
}

namespace {
// A modelled slot of the handed table: notes the call as made through it,
// then serves it as the copy would. Offset is the slot's in HostServices.
template <class Fn>
struct Tripwire;
template <class R, class... A>
struct Tripwire<R(PLUGIN_CDECL*)(A...)> {
  template <std::size_t Offset>
  static R PLUGIN_CDECL Call(A... a) {
    const NotThePlugins own;
    Current().NoteHandedTableCall(SlotAt(Offset));
    R(PLUGIN_CDECL * served)(A...);
    std::memcpy(&served, reinterpret_cast<const char*>(&Host::ServicesTable()) + Offset, sizeof served);
    return served(a...);
  }
};
}  // namespace

const HostServices& Host::HandedTripwireTable() {
  static const HostServices table = [] {
    HostServices t = ServicesTable();
#define HOST_TRIPWIRE_SLOT(field, ...) \
  t.field = &Tripwire<decltype(HostServices::field)>::Call<offsetof(HostServices, field)>;
    HOST_MODELLED_SERVICES(HOST_TRIPWIRE_SLOT, HOST_NO_ARGUMENTS)
#undef HOST_TRIPWIRE_SLOT
    return t;
  }();
  return table;
}

}  // namespace host

void PLUGIN_CDECL host_record_unmodelled(std::int32_t slot, const std::uintptr_t* seen) {
  const host::allocation_count::NotCounted own;
  host::UnmodelledCall call;
  std::copy(seen, seen + host::kSeenWords, call.seen.begin());
  host::Host::Current().Record(slot, call);
}
