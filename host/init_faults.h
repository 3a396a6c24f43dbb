// What DLLInit left that the host cannot live with: its result, the
// information block and the callback table. `check init` fails on each;
// `info`, `run` and `live`, which start a plug-in as the host does and go
// on, say in one line that check would.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace host {

// Each fault in words, in a fixed order; empty for a plug-in the host can
// start. Call after DLLInit.
std::vector<std::string> InitFaults(const LoadedPlugin& p);

// "check would FAIL init: A; B; run simhost check", or "" when there are none.
std::string InitFaultsLine(const LoadedPlugin& p);

}  // namespace host
