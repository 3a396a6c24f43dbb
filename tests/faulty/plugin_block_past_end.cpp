// Fault: the UpdateCallback writes one word past the end of the block
// GetPluginBlock answers, into whatever the host keeps behind it. The
// "contract" check must fail it.
#include "entry_points.h"
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "plugin_block_past_end"); }

void PLUGIN_CDECL FixtureUpdate() {
  std::int32_t* block = fixture::services.GetPluginBlock(DLLGetReferenceNumber());
  block[16] = 1;  // the block holds 16 words
}
