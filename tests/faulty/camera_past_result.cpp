// Fault: a CameraCallback that writes a fourth double into the result,
// which holds three: past the host's array, into whatever follows it. The
// "contract" check must fail it.
#include "fixture.h"

namespace {
void PLUGIN_CDECL Camera(std::int32_t, const double*, const double*, double* result) {
  for (int i = 0; i < 4; ++i) result[i] = 1.0;
}
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "camera_past_result");
  fixture::callbacks->CameraCallback = Camera;
}

void PLUGIN_CDECL FixtureUpdate() {}
