// What a baseline passes that the plug-in computes: taken from the plug-in's
// first pass in the case's conditions and handed to the baseline before its
// own first pass, through its MessageCallback (the message's codes are
// ignored; *answer points to these arguments). The baseline keeps them in
// statics, as the plug-in keeps its state.
#pragma once

#include <cstdint>

struct BaselineArguments {
  double offset[3] = {};               // OffsetPosition's triple
  float pitch = 0, heading = 0;        // SetViewDirection's
  std::int32_t animations[6] = {};     // SetPartAnimation's values, in order
  double throttleCut = 0;              // the value of the throttle write
};
