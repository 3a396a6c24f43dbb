/*
 * Turns a path into five callable entry points. The constructor inspects the file, copies it if
 * asked, opens it and resolves the exports; a failed open or lookup calls Close before throwing,
 * since a constructor that throws runs no destructor. Unload and the destructor end in the same
 * Close, which clears the handle and the copy's path, so a second call finds nothing to do.
 */
#include "plugin_library.h"

#include <filesystem>

#include "library_file.h"
#include "loader.h"
#include "process_id.h"
#include "text.h"

namespace host {
namespace fs = std::filesystem;

namespace {

// A copy in a directory of its own, so the copy keeps the file name; the
// process id keeps it apart from another process's.
std::string PrivateCopy(const std::string& path) {
  static unsigned counter = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("simhost-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  const fs::path copy = dir / fs::path(path).filename();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

// A directory is removed only if it is empty, so the file must go first; failures are ignored.
void RemovePrivateCopy(const std::string& copy) {
  std::error_code ignored;
  fs::remove(copy, ignored);
  fs::remove(fs::path(copy).parent_path(), ignored);
}

}  // namespace

std::string LibraryName(const std::string& path) { return fs::path(path).stem().string(); }

PluginLibrary::PluginLibrary(const std::string& path, bool privateCopy) : path_(path) {
  // The loader is handed only what the image reader has judged loadable.
  if (const LibraryInspection inspected = InspectLibrary(path); !inspected.problem.empty())
    throw HostError(inspected.problem);
  // Set before the open, so that Close can find the copy to remove if the open fails.
  loadedFrom_ = privateCopy ? PrivateCopy(path) : path;
  std::string error;
  bool crashed = false;
  handle_ = OpenLibrary(loadedFrom_, error, crashed);
  if (!handle_) {
    Close();
    if (crashed) throw HostError("plug-in " + EscapedText(LibraryName(path)) + " crashed in DllMain, while loading: " + error);
    throw HostError("cannot load plug-in " + EscapedText(path) + ": " + EscapedText(error));
  }
  const auto resolve = [&](auto& fn, const char* name) {
    void* symbol = FindSymbol(handle_, name);
    if (!symbol) {
      Close();
      throw HostError("plug-in " + EscapedText(path) + " does not export " + name);
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
  };
  resolve(exports_.GetSDKVersion, "DLLGetSDKVersion");
  resolve(exports_.InitPrivate, "DLLInitPrivate");
  resolve(exports_.GetReferenceNumber, "DLLGetReferenceNumber");
  resolve(exports_.Init, "DLLInit");
  resolve(exports_.Kill, "DLLKill");
}

PluginLibrary::~PluginLibrary() { Close(); }

void PluginLibrary::Unload() {
  if (const std::string crash = Close(); !crash.empty())
    throw HostError("plug-in " + EscapedText(LibraryName(path_)) + " crashed in DllMain, while unloading: " + crash);
}

std::string PluginLibrary::Close() {
  // A kept library stays loaded, and its copy stays on disk.
  if (kept_) return {};
  std::string crash;
  if (handle_) crash = CloseLibrary(handle_);
  handle_ = nullptr;
  // The two paths differ only for a private copy; the caller's own file must not be deleted.
  // Unloading comes first, as Windows does not delete a DLL in use.
  if (!loadedFrom_.empty() && loadedFrom_ != path_) RemovePrivateCopy(loadedFrom_);
  loadedFrom_.clear();
  return crash;
}

}  // namespace host
