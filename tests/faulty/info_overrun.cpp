// Fault: DLLInit writes a 140-character name, running 13 bytes past the
// 128-byte name field; the maker written after it leaves the name field
// without a NUL. Every write stays inside the 644-byte block. The "init"
// check must catch it.
#include <cstring>

#include "fixture.h"

namespace {
constexpr char kName[] =
    "info_overrun: a plug-in name longer than the host's name field, "
    "so that it and its NUL run on past the field into the maker field's bytes...";
static_assert(sizeof kName == 141);
}  // namespace

void FixtureInfo(PluginInfo* info) {
  // Through the block's base address: the block is big enough, the field is not.
  std::memcpy(reinterpret_cast<char*>(info), kName, sizeof kName);
  fixture::WriteInfoAfterName(info);
}

void PLUGIN_CDECL FixtureUpdate() {}
