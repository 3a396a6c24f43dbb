// This process's id, for names of files that must not clash with another
// process's: private copies of plug-ins, pages being written. And the files
// written whole beside their target, which take its name only when done.
#pragma once

#include <string>

namespace host {

unsigned long ProcessId();

// A name beside `path` for a file that takes path's name when it is whole:
// on the same file system, and this process's own ("page.html.simhost-412-1.part").
std::string PartNameBeside(const std::string& path);
// Gives the part file the target's name, replacing the target; allocates
// nothing, so that a crash handler may call it.
bool ReplaceWithPart(const char* part, const char* target);

}  // namespace host
