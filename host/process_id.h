// This process's id, for names of files that must not clash with another
// process's: private copies of plug-ins, pages being written.
#pragma once

namespace host {

unsigned long ProcessId();

}  // namespace host
