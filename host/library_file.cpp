/*
 * Decides whether a plug-in file can be loaded here, without loading it, and words the reason when
 * it can't. The checks run from file type through headers and format to imported DLLs and their
 * functions, and the first to fail fills `problem` and ends the inspection. The two import checks
 * do their work only on Windows; elsewhere they return empty lists, so the format decides.
 */
#include "library_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {
namespace {

// Why this build's loader must not have it; empty if it may.
std::string FormatProblem(const LibraryImage& image) {
  const std::string what = image.Describe();
  if (kWin32) {
    // Tested ahead of the general format check, which would otherwise call a 64-bit DLL "not a PE
    // file".
    if (image.format == ImageFormat::Pe32Plus)
      return "a 64-bit DLL (" + what + "); this host loads only 32-bit i386 DLLs";
    if (image.format != ImageFormat::Pe32)
      return image.format == ImageFormat::Unknown ? "not a PE file" : "not a PE file: " + what;
    if (image.machineCode != 0x14c) return "a PE32 file for " + image.machine + "; this host loads only i386 DLLs";
    if (!image.isLibrary) return "a PE32 i386 program, not a DLL";
  } else {
    if (image.format == ImageFormat::Pe32 || image.format == ImageFormat::Pe32Plus)
      return what + ": a Windows plug-in; check it with the Win32 simhost.exe";
    if (image.format != ImageFormat::Elf64 || image.machineCode != 62)
      return (image.format == ImageFormat::Unknown ? "not an ELF file" : what) +
             "; this host loads x86-64 ELF shared objects";
    if (!image.isLibrary) return what + ", not a shared object";
  }
  return {};
}

// The separator depends on `text` being non-empty, and an empty name is spelled out so that it
// still shows: {"a.dll", ""} gives "a.dll, an empty name".
std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + (n.empty() ? "an empty name" : EscapedText(n));
  return text;
}

}  // namespace

LibraryInspection InspectLibrary(const std::string& path) {
  LibraryInspection inspection;
  const std::string named = EscapedText(path) + ": ";
  std::error_code ec;
  // The error_code overload reports failure through `ec` instead of throwing. A folder exists and
  // gives "not a file"; a failed lookup other than not-found gives "cannot open".
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::is_regular_file(status)) {
    // A symbolic link loop, or a folder that cannot be searched, is said as the scenario's reader says it.
    inspection.problem = named + (std::filesystem::exists(status) ? "not a file"
                                  : ec && ec != std::errc::no_such_file_or_directory ? "cannot open: " + ec.message()
                                                                                       : "no such file");
    return inspection;
  }
  try {
    inspection.image = ReadLibraryImage(path);
  } catch (const ImageError& e) {
    // The exception's text already names the file, so `named` is not put in front.
    inspection.problem = EscapedText(e.what());
    return inspection;
  }
  if (std::string why = FormatProblem(inspection.image); !why.empty()) {
    inspection.problem = named + why;
    return inspection;
  }
  // Whole DLLs come first, because MissingFunctions skips a DLL it can't get hold of and would say
  // nothing about it.
  if (const auto missing = MissingImports(inspection.image.imports, path); !missing.empty())
    inspection.problem = named + "imports " + List(missing) + ", " + (missing.size() == 1 ? "which is" : "which are") +
                         " neither beside it nor among this machine's DLLs; link the runtime statically";
  else if (const auto absent = MissingFunctions(inspection.image); !absent.empty())
    inspection.problem = named + "imports " + List(absent) + ", which " + (absent.size() == 1 ? "its DLL does" : "their DLLs do") +
                         " not export";
  return inspection;
}

// Asks the real modules for each name imported from them. Imports by ordinal have no name here and
// go unchecked, and so does a DLL that is neither loaded already nor in the system folder.
std::vector<std::string> MissingFunctions(const LibraryImage& image) {
  std::vector<std::string> missing;
#if defined(_WIN32)
  // The two lists run in parallel, one name list per DLL; the second bound covers an image whose
  // `importedNames` is shorter or empty.
  for (std::size_t i = 0; i < image.imports.size() && i < image.importedNames.size(); ++i) {
    // Only DLLs this process has already, or the system's own: loading one
    // runs nothing of the plug-in's.
    const std::string& dll = image.imports[i];
    HMODULE module = GetModuleHandleA(dll.c_str());
    if (!module) module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) continue;
    for (const std::string& function : image.importedNames[i])
      if (!GetProcAddress(module, function.c_str()))
        missing.push_back(dll + ": " + (function.empty() ? "an empty name" : function));
  }
#else
  (void)image;
#endif
  return missing;
}

// Looks for files by name only: a DLL counts as present if any of the folders holds it, whatever
// its contents.
std::vector<std::string> MissingImports(const std::vector<std::string>& imports, const std::string& libraryPath) {
#if defined(_WIN32)
  namespace fs = std::filesystem;
  std::error_code ec;
  // Made absolute first, since a bare "plugin.dll" has an empty parent path.
  std::vector<fs::path> folders = {fs::absolute(libraryPath, ec).parent_path()};
  char system[MAX_PATH];
  // A result of 0 is a failure and one of MAX_PATH or more means the buffer was too small; either
  // way the folder is left out.
  if (UINT n = GetSystemDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) folders.emplace_back(system);
  if (UINT n = GetWindowsDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) folders.emplace_back(system);
  if (const char* path = std::getenv("PATH"))
    for (std::string rest = path; !rest.empty();) {
      // "C:\a;;C:\b" yields C:\a, then an empty piece that is skipped, then C:\b. With no
      // semicolon left, substr takes the remainder and `rest` becomes empty, which ends the loop.
      const std::size_t semicolon = rest.find(';');
      if (std::string folder = rest.substr(0, semicolon); !folder.empty()) folders.emplace_back(folder);
      rest = semicolon == std::string::npos ? "" : rest.substr(semicolon + 1);
    }
  std::vector<std::string> missing;
  for (const std::string& dll : imports)
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return fs::is_regular_file(folder / dll, ec); }))
      missing.push_back(dll);
  return missing;
#else
  (void)imports;
  (void)libraryPath;
  return {};
#endif
}

}  // namespace host
