// Fault: DLLInit fills the information block, then writes four bytes at
// offset 700, past the 644 bytes of PluginInfo, into what is the host's.
// The "init" check must fail it, naming the offsets.
#include <cstring>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "info_past_block");
  std::memcpy(reinterpret_cast<char*>(info) + 700, "\x01\x02\x03\x04", 4);
}

void PLUGIN_CDECL FixtureUpdate() {}
