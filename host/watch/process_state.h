// The process's own state, as far as a library loaded into it can change
// it through the system's API and a host would notice: a snapshot of each
// piece by name, so that two snapshots say what changed, from what to what.
// The process check takes one before loading and after every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {

// Who a change harms: a host that depends on it (its printing, its paths),
// or any host (its crash handling, its image, its slots and address space).
enum class ProcessHarm { DependsOnTheHost, EveryHost };

struct ProcessFact {
  std::string value;  // as text, for the message
  ProcessHarm harm = ProcessHarm::DependsOnTheHost;
  // A count of slots or bytes taken: judged by how far it grew, against
  // `bound` (over it harms every host), not by any change.
  bool counted = false;
  long long number = 0, bound = 0;
  bool operator==(const ProcessFact& o) const { return value == o.value; }
};

// By name: "the C locale", "the signal handler of SIGSEGV".
using ProcessState = std::map<std::string, ProcessFact>;

ProcessState SnapshotProcess();

// Win32: points a loaded library's imports (its handle, as in LoadedPlugin)
// of the functions that register handlers Windows cannot list (vectored
// exception and continue handlers, console control handlers) and of those
// that reserve and release address space at wrappers that keep a ledger of
// each, which SnapshotProcess reports. Wine hands a reservation out of
// regions it holds already, so only the ledger sees it there. Returns how
// many imports now go through the ledger; natively -1: nothing needs it.
int WatchProcess(void* library);

// The address space a plug-in may reserve for itself, and the slots of a
// kind (TLS, descriptors) it may take and keep: a 32-bit host has 2 GB in all.
inline constexpr long long kAddressSpaceBound = 256ll << 20;
inline constexpr long long kSlotBound = 16;

}  // namespace host
