// What a library file is, read from its headers alone: no loader runs and
// nothing in it is executed, so a file can be described before loading it.
// Reads PE (PE32, PE32+) and little-endian ELF (32 and 64 bit) on either
// platform. The file is outside input: every offset and address in it is
// checked against the file before it is followed.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

enum class ImageFormat { Unknown, Elf32, Elf64, Pe32, Pe32Plus };

struct LibraryImage {
  ImageFormat format = ImageFormat::Unknown;
  std::uint16_t machineCode = 0;     // ELF e_machine / COFF Machine
  std::string machine;               // "i386", "x86-64", "arm64", ... or "machine 0x1c4"
  bool isLibrary = false;            // PE: IMAGE_FILE_DLL set; ELF: ET_DYN and not a PIE
  std::string kind;                  // "DLL", "executable", "shared object", ...
  bool bigEndian = false;            // big-endian ELF: only the header is read
  std::vector<std::string> exports;  // PE: export-table names; ELF: defined GLOBAL/WEAK
                                     // FUNC/OBJECT symbols of .dynsym, in file order
  std::vector<std::string> imports;  // PE: DLL names as written in the import table;
                                     // ELF: DT_NEEDED entries, in file order
  // PE: for each of imports, the names of the functions imported from it
  // (those imported by ordinal have none); ELF: empty.
  std::vector<std::vector<std::string>> importedNames;
  // PE: the code the system's loader runs in the DLL by itself, at process
  // and thread attach and detach: its entry point (DllMain, through the
  // runtime's start-up code; 0 when it has none) and its TLS callbacks, as
  // RVAs in the table's order. Not read for ELF.
  std::uint32_t entryPoint = 0;
  std::vector<std::uint32_t> tlsCallbacks;
  // "PE32 i386 DLL", "PE32+ x86-64 DLL", "ELF64 x86-64 shared object",
  // "not a PE or ELF file".
  std::string Describe() const;
};

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A library is read whole, so its size is capped; far above any plug-in's.
inline constexpr std::uint64_t kMaxLibraryBytes = 256 << 20;
// The longest name read (an export, an imported library): C names and even
// mangled C++ names are far shorter.
inline constexpr std::uint64_t kMaxNameBytes = 4096;

// Throws ImageError naming the file and what is wrong when it cannot be read,
// is larger than kMaxLibraryBytes, or its headers are truncated or
// inconsistent: an offset or RVA outside the file, a name over kMaxNameBytes,
// or (ELF) a dynamic section the system's loader would fault or assert on.
// A file of neither format is not an error: its format is Unknown.
LibraryImage ReadLibraryImage(const std::string& path);
// The same for a file's bytes; `name` only names them in messages.
LibraryImage ParseLibraryImage(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace host
