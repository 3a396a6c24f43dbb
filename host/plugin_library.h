// A plug-in's library: judged by the image reader, loaded by the system's
// loader from its file or from a private copy, its five entry points
// resolved; unloaded, and the copy removed, when the object ends.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "plugin_abi.h"
#include "plugin_callbacks.h"
#include "plugin_info.h"

namespace host {

// A plug-in that cannot be loaded or lacks an export; the message names it.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginExports {
  DLLGetSDKVersionFn GetSDKVersion = nullptr;
  DLLInitPrivateFn InitPrivate = nullptr;
  DLLGetReferenceNumberFn GetReferenceNumber = nullptr;
  DLLInitFn Init = nullptr;
  DLLKillFn Kill = nullptr;
};

// A plug-in's name: its file name without directory and extension.
std::string LibraryName(const std::string& path);

class PluginLibrary {
 public:
  // Throws HostError naming the file, or the export it lacks. A private
  // copy gives the plug-in static state of its own, even if the same file
  // is loaded elsewhere in the process.
  PluginLibrary(const std::string& path, bool privateCopy);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path_; }              // as given
  void* Handle() const { return handle_; }                       // the system loader's
  const PluginExports& Exports() const { return exports_; }
  // Unloads the library now; throws HostError if its code crashed as it was
  // unloaded and the system's loader carried on. The destructor unloads
  // what is still loaded, silently.
  void Unload();
  // Leaves the library loaded to the end of the process: a thread it
  // started still runs its code.
  void KeepLoaded() { kept_ = true; }

 private:
  // Empty, or what the crash was.
  std::string Close();
  std::string path_, loadedFrom_;
  void* handle_ = nullptr;
  bool kept_ = false;
  PluginExports exports_;
};

}  // namespace host
