#include "fixture.h"

#include <cstring>

#include "entry_points.h"

namespace fixture {

HostServices services;
HostServices* handed = nullptr;
PluginCallbacks* callbacks = nullptr;
PluginInfo* info = nullptr;
void (*onKill)() = nullptr;

namespace {
std::int32_t reference;  // 0 until DLLInitPrivate
int* volatile nowhere = nullptr;  // volatile: the compiler cannot know it is null
}  // namespace

__attribute__((no_sanitize("address", "undefined"))) void Crash() { *nowhere = 1; }

void WriteInfo(PluginInfo* info, const char* name) {
  std::strcpy(info->name, name);
  WriteInfoAfterName(info);
}

// Runs after the name is written, so an overlong name loses its tail: of 141 bytes, the 13 from
// offset 128 on are overwritten by the maker.
void WriteInfoAfterName(PluginInfo* info) {
  std::strcpy(info->maker, "KT-27 test fixtures");
  std::strcpy(info->author, "Fixture author");
  std::strcpy(info->version, "1.00, one fault on purpose");
  std::strcpy(info->contact, "fixtures@example.org");
  info->hostValue = 100;
}

}  // namespace fixture

extern "C" {

std::int32_t PLUGIN_CDECL DLLGetSDKVersion() { return 200; }

std::int32_t PLUGIN_CDECL DLLInitPrivate(const void* table, std::int32_t r) {
  std::memcpy(&fixture::services, table, sizeof fixture::services);
  fixture::handed = static_cast<HostServices*>(const_cast<void*>(table));
  fixture::reference = r;
  return r;
}

std::int32_t PLUGIN_CDECL DLLGetReferenceNumber() { return fixture::reference; }

std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, std::int32_t) {
  fixture::callbacks = callbacks;
  fixture::info = info;
  FixtureInfo(info);
  callbacks->UpdateCallback = FixtureUpdate;
  return 1;
}

void PLUGIN_CDECL DLLKill() {
  if (fixture::onKill) fixture::onKill();
}

}  // extern "C"
