// Fault: a MessageCallback that answers every query with a pointer no block
// lies behind: the host reads its camera block through the answer. The
// "contract" check must fail it.
#include "fixture.h"

namespace {
void PLUGIN_CDECL Message(std::int32_t, std::int32_t, std::int32_t** answer) {
  *answer = reinterpret_cast<std::int32_t*>(static_cast<std::uintptr_t>(0x10));
}
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "message_junk");
  fixture::callbacks->MessageCallback = Message;
}

void PLUGIN_CDECL FixtureUpdate() {}
