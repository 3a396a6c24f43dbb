// load: the file exists and is a library this host can load, and the
// system's loader accepts it.
#include <filesystem>

#include "image.h"
#include "loader.h"
#include "support.h"

using namespace checks;

CheckResult LoadCheck(const CheckOptions& o) {
  using host::ImageFormat;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(o.plugin, ec)) return Fail("no such file: " + o.plugin);
  const host::LibraryImage image = host::ReadLibraryImage(o.plugin);
  const std::string what = image.Describe();
  if (kWin32) {
    if (image.format == ImageFormat::Pe32Plus)
      return Fail("a 64-bit DLL (" + what + "); this host loads only 32-bit i386 DLLs");
    if (image.format != ImageFormat::Pe32)
      return Fail(image.format == ImageFormat::Unknown ? "not a PE file" : "not a PE file: " + what);
    if (image.machineCode != 0x14c)
      return Fail("a PE32 file for " + image.machine + "; this host loads only i386 DLLs");
    if (!image.isLibrary) return Fail("a PE32 i386 program, not a DLL");
  } else {
    if (image.format == ImageFormat::Pe32 || image.format == ImageFormat::Pe32Plus)
      return Fail(what + ": a Windows plug-in; check it with the Win32 simhost.exe");
    if (image.format != ImageFormat::Elf64 || image.machineCode != 62)
      return Fail((image.format == ImageFormat::Unknown ? "not an ELF file" : what) +
                  "; this host loads x86-64 ELF shared objects");
    if (!image.isLibrary) return Fail(what + ", not a shared object");
  }
  crash_guard::Doing("loading the library");
  std::string error;
  if (!host::OpenLibrary(o.plugin, error)) return Fail("the system's loader refused it: " + error);
  return Pass(what + ", loaded");
}
