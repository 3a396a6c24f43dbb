// The 17 services over the simulated world, and a trap in every other slot.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host.h"
#include "services_table.h"

namespace simhost {

bool IsIntegerVariable(FourCC code) { return code == fourcc("chSw") || code == fourcc("mfSS"); }

Position3 OffsetPositionRule(const double (&p)[3], const double (&offset)[3]) {
  const double pitch = offset[0], heading = offset[1], d = offset[2];
  return {{p[0] + d * std::cos(pitch) * std::sin(heading),
           p[1] + d * std::sin(pitch) + 0.25 * heading,
           p[2] + d * std::cos(pitch) * std::cos(heading)}};
}

namespace {

World& world() { return Host::Current().world; }

ServiceCall& Record(int slot, const char* service, std::vector<std::string> args) {
  return Host::Current().Record(slot, service, std::move(args));
}

std::string Quoted(const char* text) { return text ? QuotedText(text) : "null"; }

std::string Code(FourCC code) { return "'" + CodeText(code) + "'"; }

std::string HandleText(const ObjectHandle* handle) {
  if (handle == nullptr) return "null";
  if (std::memcmp(handle, &world().userAircraft, sizeof *handle) == 0) return "user-aircraft";
  std::string hex = "handle:";
  static const char digits[] = "0123456789abcdef";
  for (std::uint8_t b : handle->opaque) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string Doubles(const double* v) {
  return "(" + RealText(v[0]) + ", " + RealText(v[1]) + ", " + RealText(v[2]) + ")";
}

std::int32_t* PLUGIN_CDECL GetPluginBlock(std::int32_t reference) {
  Record(0, "GetPluginBlock", {std::to_string(reference)});
  static std::int32_t unknownReference[kPluginBlockWords];
  LoadedPlugin* p = Host::Current().PluginByReference(reference);
  return p ? p->pluginBlock.data() : unknownReference;
}

void PLUGIN_CDECL RegisterCode(std::int32_t registration, FourCC classCode, FourCC itemCode) {
  Record(5, "RegisterCode", {std::to_string(registration), Code(classCode), Code(itemCode)});
  Host& host = Host::Current();
  CodeRegistration r{host.ActivePlugin(), registration, classCode, itemCode, {}};
  if (r.plugin >= 0) r.callbackSlotsSetBefore = host.Plugin(r.plugin).CallbackSlotsSet();
  world().registrations.push_back(std::move(r));
}

// Bytes of a record the host fills or a request writes as its value.
bool IsValueByte(std::size_t i, FourCC variable) {
  const std::size_t begin = offsetof(VarRequest, value);
  const std::size_t end = begin + (IsIntegerVariable(variable) ? 4 : 8);
  return i >= begin && i < end;
}

std::int32_t PLUGIN_CDECL SendRequest(VarRequest* request) {
  Host& host = Host::Current();
  const FourCC code = request->variable;
  ServiceCall& call = host.Record(6, "SendRequest", {Code(request->operation), Code(code)});
  call.record = request;
  call.sent = *request;
  auto& variables = world().variables;
  const auto found = variables.find(code);
  if (request->operation == kGetd) {
    if (found == variables.end()) {
      call.args.push_back("unset");
    } else {
      if (found->second.isInteger)
        request->value.integer = found->second.integer;
      else
        request->value.real = found->second.real;
      call.args.push_back(found->second.Text());
    }
  } else if (request->operation == kSetd) {
    Variable written;
    written.isInteger = IsIntegerVariable(code);
    if (written.isInteger)
      written.integer = request->value.integer;
    else
      written.real = request->value.real;
    std::optional<Variable> before;
    if (found != variables.end()) before = found->second;
    variables[code] = written;
    world().writes.push_back({host.ActivePlugin(), code, before, written});
    call.args.push_back(written.Text());
  }
  if (host.Scribble()) {
    const std::uint32_t n = host.NextScribble();
    auto* bytes = reinterpret_cast<std::uint8_t*>(request);
    for (std::size_t i = 0; i < sizeof *request; ++i)
      if (!IsValueByte(i, code)) bytes[i] = static_cast<std::uint8_t>(0x80 | ((n * 37 + i * 11) & 0x7F));
  }
  call.returned = *request;
  return 1;
}

SoundHandle PLUGIN_CDECL LoadSound(const char* fileName) {
  world().soundsLoaded.emplace_back(fileName ? fileName : "");
  const auto handle = static_cast<SoundHandle>(world().soundsLoaded.size());
  Record(57, "LoadSound", {Quoted(fileName), "-> " + std::to_string(handle)});
  return handle;
}

std::int32_t PLUGIN_CDECL SoundStatus(SoundHandle sound) {
  const auto it = world().soundStatusOf.find(sound);
  const std::int32_t status = it != world().soundStatusOf.end() ? it->second : world().soundStatus;
  Record(59, "SoundStatus", {std::to_string(sound), "-> " + std::to_string(status)});
  return status;
}

void PLUGIN_CDECL StartSound(SoundHandle sound, float level) {
  Record(60, "StartSound", {std::to_string(sound), FloatText(level)});
  world().soundsStarted.push_back({Host::Current().ActivePlugin(), sound, level});
}

void PLUGIN_CDECL GetUserAircraft(ObjectHandle* handle) {
  Record(115, "GetUserAircraft", {});
  *handle = world().userAircraft;
}

void PLUGIN_CDECL NamedPart(const ObjectHandle* handle, const char* partName) {
  Record(143, "NamedPart", {HandleText(handle), Quoted(partName)});
}

void PLUGIN_CDECL GetObjectName(const ObjectHandle* handle, char* buffer, std::int32_t capacity) {
  const auto& name = world().aircraftName;
  const std::size_t n = capacity < 0 ? 0 : std::min<std::size_t>(capacity, name.size());
  std::memcpy(buffer, name.data(), n);
  const std::string given(name.begin(), std::find(name.begin(), name.end(), '\0'));
  Record(144, "GetObjectName", {HandleText(handle), Quoted(given.c_str()), std::to_string(capacity)});
}

void PLUGIN_CDECL ObjectValue(const ObjectHandle* handle, void* value) {
  Record(148, "ObjectValue", {HandleText(handle)});
  const double scratch = 1.0;  // the host's to choose; the plug-ins never read it
  std::memcpy(value, &scratch, sizeof scratch);
}

void PLUGIN_CDECL ObjectState(const ObjectHandle* handle, std::int32_t* state) {
  Record(169, "ObjectState", {HandleText(handle), "-> " + std::to_string(world().stateFlag)});
  *state = world().stateFlag;
}

Position3 PLUGIN_CDECL OffsetPosition(const double (*position)[3], const double (*offset)[3]) {
  const Position3 result = OffsetPositionRule(*position, *offset);
  Record(215, "OffsetPosition", {Doubles(*position), Doubles(*offset), "-> " + Doubles(result.v)});
  return result;
}

void PLUGIN_CDECL SelectCamera(FourCC camera) {
  Record(217, "SelectCamera", {Code(camera)});
  world().requestedCamera = camera;
}

FourCC PLUGIN_CDECL CurrentCamera() {
  Record(218, "CurrentCamera", {"-> " + Code(world().activeCamera)});
  return world().activeCamera;
}

void PLUGIN_CDECL SetViewDirection(float pitch, float heading, std::int32_t unused) {
  Record(227, "SetViewDirection", {FloatText(pitch), FloatText(heading), std::to_string(unused)});
  world().viewDirection = {pitch, heading};
}

void PLUGIN_CDECL ShowText(const char* text, std::int32_t duration) {
  Record(229, "ShowText", {Quoted(text), std::to_string(duration)});
  world().texts.push_back({Host::Current().ActivePlugin(), text ? text : "", duration});
}

void PLUGIN_CDECL SetPartAnimation(const ObjectHandle* handle, const char* name, std::int32_t value) {
  Record(526, "SetPartAnimation", {HandleText(handle), Quoted(name), std::to_string(value)});
  world().animations[name ? name : ""] = value;
}

template <std::size_t Slot>
void PLUGIN_CDECL Trap() {
  Record(static_cast<int>(Slot), "trap", {});
}

template <std::size_t... Slot>
HostServices BuildTable(std::index_sequence<Slot...>) {
  const ReservedServiceFn traps[] = {&Trap<Slot>...};
  return AssembleTable(traps, {GetPluginBlock, RegisterCode, SendRequest, LoadSound, SoundStatus, StartSound,
                               GetUserAircraft, NamedPart, GetObjectName, ObjectValue, ObjectState,
                               OffsetPosition, SelectCamera, CurrentCamera, SetViewDirection, ShowText,
                               SetPartAnimation});
}

}  // namespace

const HostServices& Host::ServicesTable() {
  static const HostServices table = BuildTable(std::make_index_sequence<kHostServiceSlots>());
  return table;
}

}  // namespace simhost
