// trig.h built with the flags that would break it if it let them: for
// trig_flags_test, which compares these results with the normal build's,
// and for the compile tests that expect the refused flags to stop the build.
#include "trig.h"

namespace trig_flags {

double Sin(double x) { return trig::Sin(x); }
double Cos(double x) { return trig::Cos(x); }
double Tan(double x) { return trig::Tan(x); }

}  // namespace trig_flags
