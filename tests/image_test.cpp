// The library image reader: the real plug-ins and tool of this build, and
// small files built here for the other format and for every way a header
// can lie about where things are.
#include "image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using host::ImageError;
using host::ImageFormat;
using host::LibraryImage;
using host::ReadLibraryImage;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

#if defined(_WIN32)
constexpr ImageFormat kOwnFormat = ImageFormat::Pe32;
const char* const kOwnMachine = "i386";
#else
constexpr ImageFormat kOwnFormat = ImageFormat::Elf64;
const char* const kOwnMachine = "x86-64";
#endif

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(_WIN32)
// Windows compares DLL names without case.
std::vector<std::string> LowerCase(std::vector<std::string> names) {
  for (auto& name : names)
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return names;
}

const auto kWindowsOwn = ::testing::AnyOf("kernel32.dll", "msvcrt.dll", "user32.dll");
#endif

const auto kFiveEntryPoints = ElementsAre("DLLGetReferenceNumber", "DLLGetSDKVersion", "DLLInit",
                                          "DLLInitPrivate", "DLLKill");

class RealPlugin : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPlugin, IsALibraryOfThisBuildExportingTheFiveEntryPoints) {
  const std::string path = PluginPath(GetParam());
  const LibraryImage image = ReadLibraryImage(path);
  EXPECT_EQ(image.format, kOwnFormat);
  EXPECT_EQ(image.machine, kOwnMachine);
  EXPECT_TRUE(image.isLibrary);
  EXPECT_THAT(Sorted(image.exports), kFiveEntryPoints);
#if defined(_WIN32)
  EXPECT_EQ(image.Describe(), "PE32 i386 DLL");
  EXPECT_THAT(LowerCase(image.imports), Contains("kernel32.dll"));
  EXPECT_THAT(LowerCase(image.imports), Each(kWindowsOwn));
#else
  EXPECT_EQ(image.Describe(), "ELF64 x86-64 shared object");
  EXPECT_THAT(image.imports, Contains("libc.so.6"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Plugins, RealPlugin, ::testing::Values("eyepoint", "enginewatch"));

#if defined(_WIN32)
// The loader's own code in a DLL, read from the file as Windows finds it in
// the module it maps: the entry point and every TLS callback.
TEST_P(RealPlugin, EntryPointAndTlsCallbacksAsTheLoaderHasThem) {
  const std::string path = PluginPath(GetParam());
  const LibraryImage image = ReadLibraryImage(path);
  const HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  const auto* base = reinterpret_cast<const std::uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_EQ(image.entryPoint, nt->OptionalHeader.AddressOfEntryPoint);
  const IMAGE_DATA_DIRECTORY& tls = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  ASSERT_NE(tls.VirtualAddress, 0u) << "the runtime's TLS support";
  std::vector<std::uint32_t> loaded;
  const auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY32*>(base + tls.VirtualAddress);
  for (const auto* callback = reinterpret_cast<const std::uint32_t*>(directory->AddressOfCallBacks); *callback; ++callback)
    loaded.push_back(*callback - reinterpret_cast<std::uintptr_t>(module));
  EXPECT_EQ(image.tlsCallbacks, loaded);
  EXPECT_FALSE(loaded.empty());
  FreeLibrary(module);
}
#endif

// The faulty fixtures are plug-ins of this build too; on Win32 only
// runtime_import imports more than Windows' own DLLs: that is its fault.
class FaultyFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultyFixture, ExportsTheFiveAndImportsOnlyWhatItsFaultSays) {
  const LibraryImage image =
      ReadLibraryImage(FaultyPath(GetParam()));
  EXPECT_EQ(image.format, kOwnFormat);
  EXPECT_TRUE(image.isLibrary);
  EXPECT_THAT(Sorted(image.exports), kFiveEntryPoints);
#if defined(_WIN32)
  if (std::string(GetParam()) == "runtime_import")
    EXPECT_THAT(LowerCase(image.imports), Contains("libstdc++-6.dll"));
  else
    EXPECT_THAT(LowerCase(image.imports), Each(kWindowsOwn));
#endif
}

INSTANTIATE_TEST_SUITE_P(Faulty, FaultyFixture,
                         ::testing::Values("unknown_slot", "info_overrun", "runtime_import",
                                           "nan_crash", "allocating", "unaligned_sse"));

// A program is no library, PIE executables included.
TEST(RealImage, TheToolIsAnExecutable) {
  const LibraryImage image = ReadLibraryImage(KT27_SIMHOST);
  EXPECT_EQ(image.format, kOwnFormat);
  EXPECT_FALSE(image.isLibrary);
  EXPECT_EQ(image.Describe(), (kOwnFormat == ImageFormat::Pe32 ? "PE32 " : "ELF64 ") +
                                  std::string(kOwnMachine) + " executable");
  EXPECT_THAT(image.imports, Not(IsEmpty()));
}

// ---------------------------------------------------------------- building files

class Buffer {
 public:
  explicit Buffer(std::size_t size) : bytes(size) {}
  Buffer& Put(std::size_t offset, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
      bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  Buffer& U16(std::size_t offset, std::uint64_t value) { return Put(offset, value, 2); }
  Buffer& U32(std::size_t offset, std::uint64_t value) { return Put(offset, value, 4); }
  Buffer& U64(std::size_t offset, std::uint64_t value) { return Put(offset, value, 8); }
  Buffer& Text(std::size_t offset, const std::string& text) {  // with its NUL
    for (std::size_t i = 0; i <= text.size(); ++i)
      bytes.at(offset + i) = i < text.size() ? text[i] : 0;
    return *this;
  }
  Buffer& Resize(std::size_t size) {
    bytes.resize(size);
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

// PE: headers in the first 0x200 bytes; one section, RVA 0x1000 at file
// offset 0x200, holding the export directory (0x1000: names table at 0x1028,
// addresses at 0x1050, ordinals at 0x1070, names from 0x1080) and the import
// descriptors (0x1100, names from 0x1180).
constexpr std::size_t kCoff = 0x44, kOptional = 0x58;
constexpr std::size_t kPe32Directories = kOptional + 96;
constexpr std::size_t kPe32Section = kOptional + 96 + 16 * 8;
constexpr std::size_t At(std::uint32_t rva) { return rva - 0x1000 + 0x200; }

struct PeShape {
  bool plus = false;
  std::uint16_t machine = 0x14c;
  bool dll = true;
  std::uint32_t directories = 16;
  std::vector<std::string> exports = {"DLLInit", "DLLKill"};
  std::vector<std::string> imports = {"KERNEL32.dll", "msvcrt.dll"};
};

Buffer Pe(const PeShape& shape = {}) {
  Buffer b(0x400);
  b.Text(0, "MZ").U32(0x3c, 0x40).Text(0x40, "PE");
  const std::size_t countAt = shape.plus ? 108 : 92;
  const std::size_t optionalSize = countAt + 4 + 16 * 8;
  b.U16(kCoff, shape.machine).U16(kCoff + 2, 1).U16(kCoff + 16, optionalSize);
  b.U16(kCoff + 18, shape.dll ? 0x2102 : 0x0102);
  b.U16(kOptional, shape.plus ? 0x20b : 0x10b).U32(kOptional + 60, 0x200);
  b.U32(kOptional + countAt, shape.directories);
  const std::size_t directories = kOptional + countAt + 4, section = kOptional + optionalSize;
  b.Text(section, ".rdata").U32(section + 8, 0x200).U32(section + 12, 0x1000);
  b.U32(section + 16, 0x200).U32(section + 20, 0x200);
  if (!shape.exports.empty()) {
    b.U32(directories, 0x1000).U32(directories + 4, 0x100);
    b.U32(At(0x1000) + 20, shape.exports.size()).U32(At(0x1000) + 24, shape.exports.size());
    b.U32(At(0x1000) + 28, 0x1050).U32(At(0x1000) + 32, 0x1028).U32(At(0x1000) + 36, 0x1070);
    std::uint32_t name = 0x1080;
    for (std::size_t i = 0; i < shape.exports.size(); ++i) {
      b.U32(At(0x1050) + 4 * i, 0x11f0).U16(At(0x1070) + 2 * i, i);
      b.U32(At(0x1028) + 4 * i, name).Text(At(name), shape.exports[i]);
      name += static_cast<std::uint32_t>(shape.exports[i].size() + 1);
    }
  }
  if (!shape.imports.empty()) {
    b.U32(directories + 8, 0x1100).U32(directories + 12, 20 * (shape.imports.size() + 1));
    std::uint32_t name = 0x1180;
    for (std::size_t i = 0; i < shape.imports.size(); ++i) {
      b.U32(At(0x1100) + 20 * i + 12, name).U32(At(0x1100) + 20 * i + 16, 0x1190 + 4 * i);
      b.Text(At(name), shape.imports[i]);
      name += static_cast<std::uint32_t>(shape.imports[i].size() + 1);
    }
  }
  return b;
}

// ELF, little-endian: string table at 0x100, symbols at 0x200, dynamic
// section at 0x300, section headers at 0x400 ([1] .dynstr, [2] .dynsym,
// [3] .dynamic).
struct ElfShape {
  bool is64 = true;
  std::uint16_t machine = 62;
  bool pie = false;
};

constexpr std::size_t kShdrs = 0x400;
constexpr std::size_t Shdr64(int index) { return kShdrs + 64 * index; }

Buffer Elf(const ElfShape& shape = {}) {
  const std::size_t shdrSize = shape.is64 ? 64 : 40, symSize = shape.is64 ? 24 : 16;
  const std::size_t dynSize = shape.is64 ? 16 : 8;
  Buffer b(kShdrs + 4 * shdrSize);
  b.bytes[0] = 0x7f;
  b.Text(1, "ELF");
  b.bytes[4] = shape.is64 ? 2 : 1;
  b.bytes[5] = 1;
  b.bytes[6] = 1;
  b.U16(16, 3).U16(18, shape.machine).U32(20, 1);
  if (shape.is64)
    b.U64(40, kShdrs).U16(52, 64).U16(58, 64).U16(60, 4);
  else
    b.U32(32, kShdrs).U16(40, 52).U16(46, 40).U16(48, 4);

  std::size_t strings = 1;  // index 0 is the empty name
  const auto string = [&](const std::string& text) {
    b.Text(0x100 + strings, text);
    const std::size_t index = strings;
    strings += text.size() + 1;
    return index;
  };
  std::size_t symbols = 1;  // symbol 0 is the null symbol
  const auto symbol = [&](const std::string& name, unsigned bind, unsigned type,
                          unsigned visibility, std::uint16_t section) {
    const std::size_t e = 0x200 + symSize * symbols++;
    const std::uint8_t info = static_cast<std::uint8_t>(bind << 4 | type);
    b.U32(e, string(name));
    b.bytes[e + (shape.is64 ? 4 : 12)] = info;
    b.bytes[e + (shape.is64 ? 5 : 13)] = static_cast<std::uint8_t>(visibility);
    b.U16(e + (shape.is64 ? 6 : 14), section);
  };
  symbol("DLLInit", 1, 2, 0, 5);         // GLOBAL FUNC: exported
  symbol("table", 2, 1, 3, 6);           // WEAK OBJECT, protected: exported
  symbol("malloc", 1, 2, 0, 0);          // undefined: an import
  symbol("helper", 0, 2, 0, 5);          // LOCAL
  symbol("hidden", 1, 2, 2, 5);          // hidden visibility
  symbol("section", 1, 3, 0, 5);         // SECTION
  symbol("GLIBC_2.2", 1, 1, 0, 0xfff1);  // a version's name, absolute

  std::size_t entries = 0;
  const auto dynamic = [&](std::uint64_t tag, std::uint64_t value) {
    const std::size_t e = 0x300 + dynSize * entries++;
    b.Put(e, tag, dynSize / 2).Put(e + dynSize / 2, value, dynSize / 2);
  };
  dynamic(1, string("libm.so.6"));
  dynamic(1, string("libc.so.6"));
  if (shape.pie) dynamic(0x6ffffffb, 0x08000001);
  dynamic(0, 0);
  dynamic(1, string("after-the-end.so"));  // past DT_NULL: not read

  const auto header = [&](int index, std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                          std::uint32_t link, std::uint64_t entrySize) {
    const std::size_t h = kShdrs + shdrSize * index;
    const unsigned word = shape.is64 ? 8 : 4;
    b.U32(h + 4, type);
    b.Put(h + (shape.is64 ? 24 : 16), offset, word).Put(h + (shape.is64 ? 32 : 20), size, word);
    b.U32(h + (shape.is64 ? 40 : 24), link).Put(h + (shape.is64 ? 56 : 36), entrySize, word);
  };
  header(1, 3, 0x100, strings, 0, 0);
  header(2, 11, 0x200, symSize * symbols, 1, symSize);
  header(3, 6, 0x300, dynSize * entries, 1, dynSize);
  return b;
}

std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = "image_test_" + name + ".bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::uint8_t> RandomBytes() {
  std::mt19937 random(27);
  std::vector<std::uint8_t> bytes(4096);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  bytes[0] = 0x42;  // neither "MZ" nor "\x7fELF"
  return bytes;
}

// ---------------------------------------------------------------- readable files

struct Readable {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string describe;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};

void PrintTo(const Readable& c, std::ostream* os) { *os << c.name; }

class ReadableImage : public ::testing::TestWithParam<Readable> {};

TEST_P(ReadableImage, SaysWhatItIs) {
  const Readable& c = GetParam();
  const LibraryImage image = ReadLibraryImage(WriteFile(c.name, c.bytes));
  EXPECT_EQ(image.Describe(), c.describe);
  EXPECT_THAT(image.exports, ElementsAreArray(c.exports));
  EXPECT_THAT(image.imports, ElementsAreArray(c.imports));
}

std::vector<Readable> ReadableCases() {
  const std::vector<std::string> peExports = {"DLLInit", "DLLKill"};
  const std::vector<std::string> peImports = {"KERNEL32.dll", "msvcrt.dll"};
  const std::vector<std::string> elfExports = {"DLLInit", "table"};
  const std::vector<std::string> elfImports = {"libm.so.6", "libc.so.6"};
  Buffer bigEndian = Elf({.is64 = false});
  bigEndian.bytes[5] = 2;
  bigEndian.U16(16, 0x0300).U16(18, 20 << 8);  // ET_DYN, ppc
  Buffer noPeSignature = Pe();
  noPeSignature.Text(0x40, "NE");
  return {
      {"pe32_dll", Pe().bytes, "PE32 i386 DLL", peExports, peImports},
      {"pe32plus_without_directories",
       Pe({.plus = true, .machine = 0x8664, .directories = 0}).bytes,
       "PE32+ x86-64 DLL",
       {},
       {}},
      {"pe32_executable_unknown_machine",
       Pe({.machine = 0x1c4, .dll = false, .exports = {}}).bytes,
       "PE32 machine 0x1c4 executable",
       {},
       peImports},
      {"elf64_shared_object", Elf().bytes, "ELF64 x86-64 shared object", elfExports, elfImports},
      {"elf32_shared_object", Elf({.is64 = false, .machine = 3}).bytes, "ELF32 i386 shared object",
       elfExports, elfImports},
      {"elf64_pie", Elf({.pie = true}).bytes, "ELF64 x86-64 executable", elfExports, elfImports},
      {"elf_big_endian",
       bigEndian.bytes,
       "ELF32 big-endian ppc shared object (big-endian ELF is not supported: exports and "
       "imports not read)",
       {},
       {}},
      {"mz_without_pe", noPeSignature.bytes, "not a PE or ELF file", {}, {}},
      {"random_bytes", RandomBytes(), "not a PE or ELF file", {}, {}},
      {"empty", {}, "not a PE or ELF file", {}, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Synthetic, ReadableImage, ::testing::ValuesIn(ReadableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadableImage, FlagsAndCodesOfAPe32PlusDll) {
  const LibraryImage image =
      ReadLibraryImage(WriteFile("pe32plus_flags", Pe({.plus = true, .machine = 0x8664}).bytes));
  EXPECT_EQ(image.format, ImageFormat::Pe32Plus);
  EXPECT_EQ(image.machineCode, 0x8664);
  EXPECT_EQ(image.machine, "x86-64");
  EXPECT_TRUE(image.isLibrary);
  EXPECT_THAT(image.exports, ElementsAre("DLLInit", "DLLKill"));
}

// ---------------------------------------------------------------- malformed files

struct Malformed {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* says;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedImage : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedImage, IsAnErrorNamingTheFileAndTheFault) {
  const Malformed& c = GetParam();
  const std::string path = WriteFile(c.name, c.bytes);
  try {
    const LibraryImage image = ReadLibraryImage(path);
    ADD_FAILURE() << "read as " << image.Describe();
  } catch (const ImageError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": "));
    EXPECT_THAT(e.what(), HasSubstr(c.says));
  }
}

std::vector<Malformed> MalformedCases() {
  const std::size_t exportDir = At(0x1000), firstExportName = At(0x1028);
  const std::size_t elfName = 0x200 + 24;  // st_name of symbol 1
  return {
      {"dos_header_truncated", Pe().Resize(0x30).bytes, "DOS header (4 bytes at offset 0x3c)"},
      {"e_lfanew_past_the_end", Pe().U32(0x3c, 0x10000).bytes,
       "e_lfanew 0x10000 points past the end of the file (1024 bytes)"},
      {"coff_header_truncated", Pe().Resize(0x50).bytes, "COFF header"},
      {"optional_header_truncated", Pe().Resize(0x80).bytes, "optional header"},
      {"section_table_truncated", Pe().Resize(kPe32Section + 20).bytes, "section table"},
      {"unknown_optional_magic", Pe().U16(kOptional, 0x107).bytes,
       "unknown optional header magic 0x107"},
      {"more_directories_than_fit", Pe().U32(kOptional + 92, 17).bytes,
       "claims 17 data directories but has room for 16"},
      {"import_rva_outside_every_section", Pe().U32(kPe32Directories + 8, 0x9000).bytes,
       "import directory at RVA 0x9000 lies outside every section"},
      {"export_name_rva_outside_every_section", Pe().U32(firstExportName, 0x5000).bytes,
       "export name at RVA 0x5000 lies outside every section"},
      {"export_count_past_the_end", Pe().U32(exportDir + 24, 0x40000000).bytes,
       "export name table (4294967296 bytes at offset 0x228)"},
      {"section_data_past_the_end", Pe().U32(kPe32Section + 20, 0x10000).bytes,
       "section 1's data (512 bytes at offset 0x10000) runs past the end"},
      {"rva_in_zero_filled_part", Pe({.exports = {}}).U32(kPe32Section + 16, 0x40).bytes,
       "import directory at RVA 0x1100 lies in its section's zero-filled tail, not in the file"},
      {"import_descriptors_unterminated",
       Pe({.exports = {}}).U32(kPe32Directories + 8, 0x11f8).bytes,
       "import descriptor (20 bytes at offset 0x3f8)"},
      {"import_name_unterminated",
       Pe({.exports = {}, .imports = {std::string(0x7f, 'k')}}).Put(0x3ff, 'k', 1).bytes,
       "imported DLL name at offset 0x380 is not NUL-terminated"},
      {"elf_header_truncated", Elf().Resize(40).bytes, "ELF header (64 bytes at offset 0x0)"},
      {"elf_unknown_class",
       [] {
         Buffer b = Elf();
         b.bytes[4] = 3;
         return b.bytes;
       }(),
       "unknown ELF class 3"},
      {"section_headers_past_the_end", Elf().U64(40, 0x100000).bytes, "section headers"},
      {"section_header_size_wrong", Elf().U16(58, 56).bytes, "section header size 56, expected 64"},
      {"dynsym_past_the_end", Elf().U64(Shdr64(2) + 24, 0x10000).bytes,
       "section 2's data (192 bytes at offset 0x10000) runs past the end"},
      {"dynsym_string_table_missing", Elf().U32(Shdr64(2) + 40, 9).bytes,
       ".dynsym names string table section 9 of 4"},
      {"symbol_name_outside_dynstr", Elf().U32(elfName, 0x5000).bytes,
       "symbol name at string 0x5000 lies outside its string table"},
      {"needed_name_unterminated", Elf().U64(Shdr64(1) + 32, 58).bytes,  // into "libm.so.6"
       "DT_NEEDED name at offset 0x136 is not NUL-terminated"},
  };
}

INSTANTIATE_TEST_SUITE_P(Synthetic, MalformedImage, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedImage, AMissingFileCannotBeOpened) {
  EXPECT_THROW(
      {
        try {
          ReadLibraryImage("no-such-library.dll");
        } catch (const ImageError& e) {
          EXPECT_THAT(e.what(), HasSubstr("no-such-library.dll: cannot open: "));
          throw;
        }
      },
      ImageError);
}

}  // namespace
