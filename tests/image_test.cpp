// The library image reader: the real plug-ins and tool of this build, and
// small files built here for the other format and for every way a header
// can lie about where things are.
#include "image.h"
#include "library_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "simhost_process.h"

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
// The build's own format is picked by platform, so the tests on real files expect PE32 on Windows
// and ELF64 elsewhere. The synthetic files further down do not depend on it; they cover both
// formats on either platform.
constexpr ImageFormat kOwnFormat = ImageFormat::Pe32;
const char* const kOwnMachine = "i386";
#else
constexpr ImageFormat kOwnFormat = ImageFormat::Elf64;
const char* const kOwnMachine = "x86-64";
#endif

// Takes the names by value, so the caller's image keeps its file order. Sorting is needed because
// a linker may write the exports of an ELF file in any order, while the matcher below compares
// position by position.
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

// The names here are in lower case, so an import list must go through LowerCase first:
// "KERNEL32.dll" as it stands in a file would not match.
const auto kWindowsOwn = ::testing::AnyOf("kernel32.dll", "msvcrt.dll", "user32.dll");
#endif

// The five names stand in byte order, as Sorted leaves them: "DLLGetReferenceNumber" comes before
// "DLLGetSDKVersion" because R is below S, and "DLLInit" before the longer "DLLInitPrivate".
// ElementsAre also fails on a sixth name, so an accidental extra export is caught, not just a lost
// one.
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
  // This check must stand beside the next one: Each holds for an empty list too, so without a name
  // that has to be there, a reader that found no imports would pass.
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
  // Loading gives the system's own view of the same file. The handle is the address the module is
  // mapped at, so the headers can be read straight from memory; the RVAs in them are added to it.
  const HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  const auto* base = reinterpret_cast<const std::uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  // Both sides are RVAs, so the comparison holds wherever Windows placed the module.
  EXPECT_EQ(image.entryPoint, nt->OptionalHeader.AddressOfEntryPoint);
  const IMAGE_DATA_DIRECTORY& tls = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  // A zero RVA means the DLL has no TLS directory. Going on would take the start of the module for
  // one, hence the assertion that ends the test here.
  ASSERT_NE(tls.VirtualAddress, 0u) << "the runtime's TLS support";
  std::vector<std::uint32_t> loaded;
  const auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY32*>(base + tls.VirtualAddress);
  // The callback list holds full addresses, already relocated to where the module lies, and ends
  // with a zero. Taking the module's address off each gives the RVA that the image reader reports:
  // a callback at 0x6a001230 in a module at 0x6a000000 becomes 0x1230.
  for (const auto* callback = reinterpret_cast<const std::uint32_t*>(directory->AddressOfCallBacks); *callback; ++callback)
    loaded.push_back(*callback - reinterpret_cast<std::uintptr_t>(module));
  EXPECT_EQ(image.tlsCallbacks, loaded);
  // Two empty lists would compare equal above, so this makes sure that there was something to
  // compare.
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
  // The parameter is a C string, so it is wrapped in std::string to compare the text and not the
  // pointers. The one fixture that may import a runtime DLL must really do so; the others must
  // keep to the system's DLLs.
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
  // The file type alone cannot decide this on ELF: a PIE executable has the type of a shared
  // object, so the reader has to look further to tell them apart.
  EXPECT_FALSE(image.isLibrary);
  EXPECT_EQ(image.Describe(), (kOwnFormat == ImageFormat::Pe32 ? "PE32 " : "ELF64 ") +
                                  std::string(kOwnMachine) + " executable");
  EXPECT_THAT(image.imports, Not(IsEmpty()));
}

// ---------------------------------------------------------------- building files

class Buffer {
 public:
  explicit Buffer(std::size_t size) : bytes(size) {}
  // Writes the low `width` bytes of the value, lowest first: U16 of 0x14c gives 4c 01. The width
  // may be at most 8, since the shift must stay below 64 bits. A write past the end throws from
  // at() and does not grow the buffer. The returned reference allows chains on a temporary; it
  // dies with the full expression, so the cases copy `.bytes` within the same one.
  Buffer& Put(std::size_t offset, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
      bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  Buffer& U16(std::size_t offset, std::uint64_t value) { return Put(offset, value, 2); }
  Buffer& U32(std::size_t offset, std::uint64_t value) { return Put(offset, value, 4); }
  Buffer& U64(std::size_t offset, std::uint64_t value) { return Put(offset, value, 8); }
  // The terminating NUL is written as well and overwrites whatever stands there, so a field
  // directly after the text has to be set later.
  Buffer& Text(std::size_t offset, const std::string& text) {  // with its NUL
    for (std::size_t i = 0; i <= text.size(); ++i)
      bytes.at(offset + i) = i < text.size() ? text[i] : 0;
    return *this;
  }
  // Shrinking cuts the file off while its headers keep their old claims, which is how the
  // truncation cases are made. Growing adds zero bytes.
  Buffer& Resize(std::size_t size) {
    bytes.resize(size);
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

// PE: headers in the first 0x200 bytes; one writable data section, RVA
// 0x1000 at file offset 0x200, holding the export directory (0x1000: names table at 0x1028,
// addresses at 0x1050, ordinals at 0x1070, names from 0x1080) and the import
// descriptors (0x1100, names from 0x1180, address tables from 0x11a0).
constexpr std::size_t kCoff = 0x44, kOptional = 0x58;
// The data directories of a PE32 file begin at 0xb8, 8 bytes each: RVA, then size. Entry 0 is
// exports, 1 imports, 5 base relocations and 9 TLS. In a PE32+ file they begin 16 bytes later, so
// this constant and the next fit only the PE32 shape.
constexpr std::size_t kPe32Directories = kOptional + 96;
constexpr std::size_t kPe32Section = kOptional + 96 + 16 * 8;
// Turns an RVA within the one section into its file offset: 0x1100 becomes 0x300. It knows nothing
// of the headers, so it keeps pointing at the original bytes after a case has changed the
// section's RVA or offset fields.
constexpr std::size_t At(std::uint32_t rva) { return rva - 0x1000 + 0x200; }
constexpr std::uint32_t kImageBase = 0x10000000;  // SizeOfImage 0x2000

// The defaults describe a sound PE32 DLL for i386, and a test names just the members in which its
// file differs.
struct PeShape {
  bool plus = false;
  std::uint16_t machine = 0x14c;
  bool dll = true;
  // Only the claimed number of directories. The header has room for 16 whatever stands here, so 0
  // leaves the tables in the file but undeclared.
  std::uint32_t directories = 16;
  std::vector<std::string> exports = {"DLLInit", "DLLKill"};
  std::vector<std::string> imports = {"KERNEL32.dll", "msvcrt.dll"};
};

Buffer Pe(const PeShape& shape = {}) {
  Buffer b(0x400);
  b.Text(0, "MZ").U32(0x3c, 0x40).Text(0x40, "PE");
  // The directory count stands at offset 92 of a PE32 optional header and 108 of a PE32+ one. With
  // the 4-byte count and 16 directories of 8 bytes that makes header sizes of 224 and 240, and the
  // section table follows directly after.
  const std::size_t countAt = shape.plus ? 108 : 92;
  const std::size_t optionalSize = countAt + 4 + 16 * 8;
  b.U16(kCoff, shape.machine).U16(kCoff + 2, 1).U16(kCoff + 16, optionalSize);
  b.U16(kCoff + 18, shape.dll ? 0x2102 : 0x0102);
  // The magic number selects the layout. SizeOfImage and SizeOfHeaders have the same offsets in
  // both formats, but the image base is 4 bytes at offset 28 in PE32 and 8 bytes at offset 24 in
  // PE32+.
  b.U16(kOptional, shape.plus ? 0x20b : 0x10b).U32(kOptional + 56, 0x2000).U32(kOptional + 60, 0x200);
  b.Put(shape.plus ? kOptional + 24 : kOptional + 28, kImageBase, shape.plus ? 8 : 4);
  b.U32(kOptional + countAt, shape.directories);
  const std::size_t directories = kOptional + countAt + 4, section = kOptional + optionalSize;
  // The section's size in memory equals its size in the file, 0x200, so it has no zero-filled tail
  // unless a case makes one. Its flags say initialized data, readable and writable but not
  // executable.
  b.Text(section, ".data").U32(section + 8, 0x200).U32(section + 12, 0x1000).U32(section + 36, 0xc0000040);
  b.U32(section + 16, 0x200).U32(section + 20, 0x200);
  if (!shape.exports.empty()) {
    b.U32(directories, 0x1000).U32(directories + 4, 0x100);
    b.U32(At(0x1000) + 20, shape.exports.size()).U32(At(0x1000) + 24, shape.exports.size());
    b.U32(At(0x1000) + 28, 0x1050).U32(At(0x1000) + 32, 0x1028).U32(At(0x1000) + 36, 0x1070);
    std::uint32_t name = 0x1080;
    for (std::size_t i = 0; i < shape.exports.size(); ++i) {
      // Every export has the address 0x11f0: inside the image, yet outside the export directory's
      // 0x1000 to 0x10ff. An address within that range would by the PE format be a forwarder, the
      // name of a function in another DLL. Name i has ordinal i, an index into the address table.
      b.U32(At(0x1050) + 4 * i, 0x11f0).U16(At(0x1070) + 2 * i, i);
      b.U32(At(0x1028) + 4 * i, name).Text(At(name), shape.exports[i]);
      name += static_cast<std::uint32_t>(shape.exports[i].size() + 1);
    }
  }
  if (!shape.imports.empty()) {
    // The size counts one descriptor more than there are DLLs: two imports make 3 times 20, or 60
    // bytes. The last one stays all zero and ends the list.
    b.U32(directories + 8, 0x1100).U32(directories + 12, 20 * (shape.imports.size() + 1));
    std::uint32_t name = 0x1180;
    for (std::size_t i = 0; i < shape.imports.size(); ++i) {
      // Only the DLL's name and its address table are set; the separate table of names stays 0.
      // Each address table is 8 zero bytes, which reads as an empty list in PE32 (4-byte entries)
      // and in PE32+ (8-byte entries), so no function is imported until a case writes an entry.
      b.U32(At(0x1100) + 20 * i + 12, name).U32(At(0x1100) + 20 * i + 16, 0x11a0 + 8 * i);
      b.Text(At(name), shape.imports[i]);
      name += static_cast<std::uint32_t>(shape.imports[i].size() + 1);
    }
  }
  return b;
}

// ELF, little-endian: program headers at 0x40 (one loadable segment of the
// whole file, and the dynamic segment), string table at 0x100, symbols at
// 0x200, dynamic section at 0x300, the loader's tables from 0x600 (64-bit:
// relocations at 0x600, GNU hash at 0x640, version needs at 0x680, symbol
// versions at 0x6a0), section headers at 0x700 ([1] .dynstr, [2] .dynsym,
// [3] .dynamic).
struct ElfShape {
  bool is64 = true;
  std::uint16_t machine = 62;
  bool pie = false;
  // These go after the built-in entries and before DT_STRSZ and DT_NULL, so they are read as part
  // of the table. A case uses them for a tag the plain file lacks.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dynamic = {};  // more entries, before DT_NULL
};

constexpr std::size_t kShdrs = 0x700;
// File offset of a section header in the 64-bit layout. The cases add 24 for the section's offset,
// 32 for its size and 40 for the index of its linked section.
constexpr std::size_t Shdr64(int index) { return kShdrs + 64 * index; }
constexpr std::size_t kLoadHeader = 0x40, kDynamicHeader = 0x40 + 56;  // 64-bit
constexpr std::size_t kRela = 0x600, kGnuHash = 0x640, kVerneed = 0x680, kVersym = 0x6a0;
constexpr std::uint64_t kDtRelaEnt = 9, kDtSymEnt = 11, kDtInit = 12, kDtRelEnt = 19, kDtPltRel = 20,
                        kDtStrTab = 5, kDtStrSize = 10, kDtRelaCount = 0x6ffffff9, kDtVerneed = 0x6ffffffe;

Buffer Elf(const ElfShape& shape = {}) {
  const std::size_t shdrSize = shape.is64 ? 64 : 40, symSize = shape.is64 ? 24 : 16;
  const std::size_t dynSize = shape.is64 ? 16 : 8, word = shape.is64 ? 8 : 4;
  // Four section headers end the file, the first being the null section that stays zero. The
  // 64-bit file is 0x800 bytes long, the 32-bit one 0x7a0.
  Buffer b(kShdrs + 4 * shdrSize);
  b.bytes[0] = 0x7f;
  // The NUL of this text lands on byte 4, the class, so the class must be written after it.
  b.Text(1, "ELF");
  b.bytes[4] = shape.is64 ? 2 : 1;
  b.bytes[5] = 1;
  b.bytes[6] = 1;
  // The type is that of a shared object for every shape, PIE included.
  b.U16(16, 3).U16(18, shape.machine).U32(20, 1);
  if (shape.is64)
    b.U64(32, 0x40).U64(40, kShdrs).U16(52, 64).U16(54, 56).U16(56, 2).U16(58, 64).U16(60, 4);
  else
    b.U32(28, 0x40).U32(32, kShdrs).U16(40, 52).U16(42, 32).U16(44, 2).U16(46, 40).U16(48, 4);
  // Offset, address and physical address are equal, so an address in this file is also its file
  // offset, and 0x200 in the dynamic section means byte 0x200. The flags stand second in a 64-bit
  // program header but seventh in a 32-bit one.
  const auto segment = [&](int index, std::uint32_t type, std::uint32_t flags, std::uint64_t at, std::uint64_t size) {
    const std::size_t h = 0x40 + (shape.is64 ? 56 : 32) * index;
    b.U32(h, type).U32(h + (shape.is64 ? 4 : 24), flags);
    for (const std::size_t field : {1, 2, 3})  // offset, address, physical address
      b.Put(h + (shape.is64 ? 8 : 4) * field, at, word);
    b.Put(h + (shape.is64 ? 32 : 16), size, word).Put(h + (shape.is64 ? 40 : 20), size, word);
  };

  std::size_t strings = 1;  // index 0 is the empty name
  // Appends a name and returns its index in the string table. The first name gets index 1, the
  // next 9, as "DLLInit" takes 8 bytes with its NUL. Several cases below hold such indices as
  // numbers, so a name added or changed here moves them.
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
    // Binding in the high four bits, type in the low: a global function is 0x12. The symbol's
    // value stays 0, which lies in the one executable segment.
    const std::uint8_t info = static_cast<std::uint8_t>(bind << 4 | type);
    b.U32(e, string(name));
    b.bytes[e + (shape.is64 ? 4 : 12)] = info;
    b.bytes[e + (shape.is64 ? 5 : 13)] = static_cast<std::uint8_t>(visibility);
    b.U16(e + (shape.is64 ? 6 : 14), section);
  };
  // Seven symbols, each there for one rule about what counts as an export; just the first two are
  // expected. Sections 5 and 6 have no header in this file, which has 4. What tells a defined
  // symbol from an import here is a section index other than 0.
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
  // The index is kept because the version need below must name this same library: a need for one
  // that no DT_NEEDED entry lists is an error of its own.
  const std::size_t libc = string("libc.so.6");
  dynamic(1, libc);
  // DT_FLAGS_1 with the PIE flag, the one thing that sets the position-independent executable
  // apart from the shared object in these files.
  if (shape.pie) dynamic(0x6ffffffb, 0x08000001);
  dynamic(kDtStrTab, 0x100);
  dynamic(6, 0x200);  // DT_SYMTAB
  dynamic(kDtSymEnt, symSize);
  if (shape.is64) {
    // What a linker writes for a library of x86-64: one relative relocation
    // and one of malloc; a GNU hash of symbols 1 to 7; malloc at GLIBC_2.2.5.
    b.U64(kRela, 0x6f0).U64(kRela + 8, 8).U64(kRela + 16, 0x200);
    b.U64(kRela + 24, 0x6f8).U64(kRela + 32, std::uint64_t{3} << 32 | 6);
    dynamic(7, kRela);  // DT_RELA
    dynamic(8, 48);     // DT_RELASZ
    dynamic(kDtRelaEnt, 24);
    // One relative relocation, and it has to come first: the count covers the front of the table.
    // Raised to 2 it takes in the malloc relocation, which is the fault one case expects to be
    // named.
    dynamic(kDtRelaCount, 1);
    // One bucket, first hashed symbol 1, a bloom filter of one word, and its shift. The chain
    // starts at byte 28 with a 4-byte entry for symbol 1, so symbol n is at 28 + 4 * (n - 1). A
    // bucket of 0x10000000 thus leads to 0x640 + 28 + 0x3ffffffc, the address 0x40000658 in the
    // error text.
    b.U32(kGnuHash, 1).U32(kGnuHash + 4, 1).U32(kGnuHash + 8, 1).U32(kGnuHash + 12, 6);
    b.U32(kGnuHash + 24, 1);  // the bucket, after the bloom filter's word
    b.U32(kGnuHash + 28 + 4 * 6, 1);  // symbol 7 ends the chain
    dynamic(0x6ffffef5, kGnuHash);
    // One need record for libc with one version, found 16 bytes further on. That version gets the
    // number 2, which malloc's entry in the version table refers to; the other symbols have 1, the
    // plain global version. A number of 5 would have nothing to refer to.
    b.U16(kVerneed, 1).U16(kVerneed + 2, 1).U32(kVerneed + 4, libc).U32(kVerneed + 8, 16);
    b.U16(kVerneed + 16 + 6, 2).U32(kVerneed + 16 + 8, string("GLIBC_2.2.5"));
    dynamic(kDtVerneed, kVerneed);
    dynamic(0x6fffffff, 1);  // DT_VERNEEDNUM
    for (int i = 1; i < 8; ++i) b.U16(kVersym + 2 * i, i == 3 ? 2 : 1);
    dynamic(0x6ffffff0, kVersym);  // DT_VERSYM
  }
  for (const auto& [tag, value] : shape.dynamic) dynamic(tag, value);
  // Written after the last name that belongs to the table, since it records how many bytes of
  // strings there are so far: 86 in the plain 64-bit file. The name added below lies beyond that
  // size.
  dynamic(kDtStrSize, strings);
  dynamic(0, 0);
  dynamic(1, string("after-the-end.so"));  // past DT_NULL: not read
  // The segment spans the whole file with all rights, so the addresses of the tables, the
  // relocation targets and the functions are valid until a case takes a right away or moves an
  // address out.
  segment(0, 1, 7, 0, b.bytes.size());  // PT_LOAD, read, write, execute
  // The size includes the entry after DT_NULL, so the reader has to stop at DT_NULL itself and not
  // at the segment's end.
  segment(1, 2, 6, 0x300, dynSize * entries);

  const auto header = [&](int index, std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                          std::uint32_t link, std::uint64_t entrySize) {
    const std::size_t h = kShdrs + shdrSize * index;
    b.U32(h + 4, type).Put(h + 8, 2, word).Put(h + (shape.is64 ? 16 : 12), offset, word);  // SHF_ALLOC, mapped as is
    b.Put(h + (shape.is64 ? 24 : 16), offset, word).Put(h + (shape.is64 ? 32 : 20), size, word);
    b.U32(h + (shape.is64 ? 40 : 24), link).Put(h + (shape.is64 ? 56 : 36), entrySize, word);
  };
  // The string table is section 1, and the symbol and dynamic sections link to it by that number.
  // Its size also covers the name past DT_STRSZ, so the section view and the dynamic view of the
  // strings differ in length.
  header(1, 3, 0x100, strings, 0, 0);
  header(2, 11, 0x200, symSize * symbols, 1, symSize);
  header(3, 6, 0x300, dynSize * entries, 1, dynSize);
  return b;
}

// The 64-bit file with the value of its first dynamic entry of this tag
// changed; or the tag itself, when `retag`.
Buffer ElfWith(std::uint64_t tag, std::uint64_t value, bool retag = false) {
  // Tags are found by search, so the cases need not know an entry's position. Retagging hides an
  // entry under a tag without a meaning here; clearing the tag to 0 instead would make a DT_NULL
  // and cut off the entries behind it. The search does not stop at DT_NULL: for a tag that is
  // nowhere in the file it runs on until at() throws at the end.
  Buffer b = Elf();
  for (std::size_t e = 0x300;; e += 16) {
    std::uint64_t t = 0;
    for (int i = 7; i >= 0; --i) t = t << 8 | b.bytes.at(e + i);
    if (t == tag) return retag ? b.U64(e, value) : b.U64(e + 8, value);
  }
}

// The 64-bit file with `needs` version needs after its own, each naming the
// same chain of `versions` versions: walked need by need, as the loader
// does, the records read grow as the square of the file.
Buffer ElfSharedVersionChain(std::size_t needs, std::size_t versions) {
  Buffer b = Elf();
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(b.bytes[at] | b.bytes[at + 1] << 8 | b.bytes[at + 2] << 16 | std::uint32_t(b.bytes[at + 3]) << 24);
  };
  const std::uint32_t library = u32(kVerneed + 4), version = u32(kVerneed + 16 + 8);
  const std::size_t first = 0x1000, chain = first + 16 * needs, end = chain + 16 * versions;
  b.Resize(end).U64(kLoadHeader + 32, end).U64(kLoadHeader + 40, end);  // the loaded segment grows to the end
  b.U32(kVerneed + 12, first - kVerneed);
  for (std::size_t n = 0, e = first; n < needs; ++n, e += 16)
    b.U16(e, 1).U16(e + 2, 1).U32(e + 4, library).U32(e + 8, chain - e).U32(e + 12, n + 1 < needs ? 16 : 0);
  for (std::size_t k = 0, a = chain; k < versions; ++k, a += 16)
    b.U16(a + 6, 2).U32(a + 8, version).U32(a + 12, k + 1 < versions ? 16 : 0);
  return b;
}

std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // The file goes into the working directory and replaces one of the same name, so test names must
  // differ if their files are to.
  const std::string path = "image_test_" + name + ".bin";
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before its path is returned. No bytes at all still creates a file, an empty one.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::uint8_t> RandomBytes() {
  // The fixed seed gives the same bytes on each run and platform, so a failure can be repeated.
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

// GoogleTest finds this by the argument's type and prints the case's name, where it would
// otherwise dump the contents of the struct.
void PrintTo(const Readable& c, std::ostream* os) { *os << c.name; }

class ReadableImage : public ::testing::TestWithParam<Readable> {};

TEST_P(ReadableImage, SaysWhatItIs) {
  const Readable& c = GetParam();
  const LibraryImage image = ReadLibraryImage(WriteFile(c.name, c.bytes));
  EXPECT_EQ(image.Describe(), c.describe);
  // No sorting here: the names must come in the order in which the file lists them.
  EXPECT_THAT(image.exports, ElementsAreArray(c.exports));
  EXPECT_THAT(image.imports, ElementsAreArray(c.imports));
}

std::vector<Readable> ReadableCases() {
  const std::vector<std::string> peExports = {"DLLInit", "DLLKill"};
  const std::vector<std::string> peImports = {"KERNEL32.dll", "msvcrt.dll"};
  const std::vector<std::string> elfExports = {"DLLInit", "table"};
  const std::vector<std::string> elfImports = {"libm.so.6", "libc.so.6"};
  // Only the fields needed for the description are turned to big-endian: 0x0300 written lowest
  // byte first gives 00 03, which reads as 3, and 20 << 8 gives 00 14, or 20. The rest stays
  // little-endian, so offsets taken from this file would be nonsense; the expected lists are
  // empty.
  Buffer bigEndian = Elf({.is64 = false});
  bigEndian.bytes[5] = 2;
  bigEndian.U16(16, 0x0300).U16(18, 20 << 8);  // ET_DYN, ppc
  Buffer noPeSignature = Pe();
  noPeSignature.Text(0x40, "NE");
  // Files that are neither PE nor ELF, even an empty one, are a normal answer with a description
  // and empty lists, not an exception. So is an unknown machine, which is shown by its number. The
  // PE32+ file with 0 directories does contain both tables, and they must be ignored.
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

// The case's name becomes part of the test's name, for which GoogleTest allows only letters,
// digits and underscores, and no duplicates.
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
  // A part of the expected message. It holds the numbers that follow from the file built, so
  // changing a builder's layout changes these texts too.
  const char* says;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedImage : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedImage, IsAnErrorNamingTheFileAndTheFault) {
  const Malformed& c = GetParam();
  const std::string path = WriteFile(c.name, c.bytes);
  try {
    const LibraryImage image = ReadLibraryImage(path);
    // Reached only when the file was accepted; the description shows what it was taken for. Any
    // other type of exception passes the handler below and fails the test as well.
    ADD_FAILURE() << "read as " << image.Describe();
  } catch (const ImageError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": "));
    EXPECT_THAT(e.what(), HasSubstr(c.says));
  }
}

// A PE32 DLL of `count` export names, each pointing at one string of
// `length` bytes at RVA 0x1200, its names table at RVA 0x3000.
Buffer LongExportNames(std::uint32_t count, std::size_t length) {
  Buffer b = Pe();
  // The section grows with the file: 0x200 + 0x8e00 is 0x9000, or 36864 bytes. The string ends
  // well before the names table at 0x3000, and 2000 names of 4 bytes end at 0x4f40, before the
  // ordinals at 0x5000.
  b.Resize(0x9000).U32(kPe32Section + 8, 0x8e00).U32(kPe32Section + 16, 0x8e00);
  b.Text(At(0x1200), std::string(length, 'n'));
  b.U32(At(0x1000) + 24, count).U32(At(0x1000) + 32, 0x3000).U32(At(0x1000) + 36, 0x5000);  // ordinals all 0
  // Names that share one string cost the file 4 bytes each, but the reader copies the string each
  // time: 2000 names of 4000 bytes would be 8 million bytes. No single name exceeds 4096, so only
  // the check on the sum can stop this one.
  for (std::uint32_t i = 0; i < count; ++i) b.U32(At(0x3000) + 4 * i, 0x1200);
  return b;
}

// A PE32 DLL with one block of base relocations at RVA 0x11c0: the page,
// the block's size, and an entry for 4 bytes at the page's start.
Buffer PeRelocations(std::uint32_t page, std::uint32_t blockSize) {
  Buffer b = Pe();
  // The directory's 12 bytes are the block's 8-byte header and two 2-byte entries. The first,
  // 0x3000, has type 3 in its top four bits, a 4-byte address, and offset 0 in the page. The
  // second is zero, which is padding. A block size of 7 would not even cover the header.
  b.U32(kPe32Directories + 5 * 8, 0x11c0).U32(kPe32Directories + 5 * 8 + 4, 12);
  b.U32(At(0x11c0), page).U32(At(0x11c0) + 4, blockSize).U16(At(0x11c0) + 8, 0x3000);
  return b;
}

// A PE32 DLL with a TLS directory at RVA 0x11d0, its data from `start` to
// `end` and, if `callback`, one callback there (RVAs).
Buffer PeTls(std::uint32_t start, std::uint32_t end, std::uint32_t callback) {
  Buffer b = Pe();
  b.U32(kPe32Directories + 9 * 8, 0x11d0).U32(kPe32Directories + 9 * 8 + 4, 24);
  // Unlike most PE fields, those of the TLS directory are full addresses, so the image base is
  // added: start 0x11f4 is stored as 0x100011f4. The index, at 0x11f8, is a variable the loader
  // writes, so it needs a writable section.
  b.U32(At(0x11d0), kImageBase + start).U32(At(0x11d0) + 4, kImageBase + end);
  b.U32(At(0x11d0) + 8, kImageBase + 0x11f8);
  // The list of callbacks follows the 24-byte directory, at 0x11e8, and the zero word after its
  // one entry ends it. Without a callback the pointer to the list stays 0.
  if (callback) b.U32(At(0x11d0) + 12, kImageBase + 0x11e8).U32(At(0x11e8), kImageBase + callback);
  return b;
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
      // What Wine's loader faults over while loading, found by mutating our DLLs.
      {"export_address_outside_the_image", Pe().U32(At(0x1050), 0x7f0011f0).bytes,
       "export address table entry 0 (1 bytes at RVA 0x7f0011f0) lies outside the image (0x2000 bytes)"},
      {"export_ordinal_past_the_addresses", Pe().U16(At(0x1070) + 2, 7).bytes, "export 1 has ordinal 7 of 2 addresses"},
      {"import_names_outside_every_section", Pe().U32(At(0x1100), 0x9000).bytes,
       "the imports from DLL 1 at RVA 0x9000 lies outside every section"},
      {"import_without_address_table", Pe().U32(At(0x1100) + 16, 0).bytes, "the imports from DLL 1 have no address table"},
      {"imported_function_name_unterminated", Pe().U32(At(0x11a0), 0x11f8).Put(0x3fa, 0x6b6b6b6b6b6b, 6).bytes,
       "the imports from DLL 1: name 0 at offset 0x3fa is not NUL-terminated within 4096 bytes"},
      {"base_relocation_block_size_wrong", PeRelocations(0x1000, 7).bytes,
       "base relocation block at offset 0x3c0 claims 7 bytes"},
      {"base_relocation_outside_the_image", PeRelocations(0x7000, 12).bytes,
       "base relocation block at offset 0x3c0's target (4 bytes at RVA 0x7000) lies outside the image (0x2000 bytes)"},
      {"tls_data_backwards", PeTls(0x11f4, 0x11f0, 0).bytes, "TLS data ends at 0x100011f0, before it starts at 0x100011f4"},
      {"tls_callback_outside_the_code", PeTls(0x11f0, 0x11f4, 0x1500).bytes,
       "TLS callback 0 at 0x10001500 lies in no code section"},
      {"tls_index_read_only", PeTls(0x11f0, 0x11f4, 0).U32(kPe32Section + 36, 0x40000040).bytes,
       "TLS index at 0x100011f8 lies in no writable section"},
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
       "symbol 1's name at string 0x5000 lies outside DT_STRTAB"},
      {"needed_name_unterminated", Elf().U64(Shdr64(1) + 32, 58).bytes,  // into "libm.so.6"
       "DT_NEEDED name at offset 0x136 is not NUL-terminated"},
      // What the system's loader asserts on or faults over inside dlopen,
      // each found by mutating our own libraries.
      {"relaent_wrong", ElfWith(kDtRelaEnt, 25).bytes, "DT_RELAENT 25, expected 24"},
      {"relent_wrong", Elf({.dynamic = {{kDtRelEnt, 24}}}).bytes, "DT_RELENT 24, expected 16"},
      {"syment_wrong", ElfWith(kDtSymEnt, 16).bytes, "DT_SYMENT 16, expected 24"},
      {"pltrel_not_rela", Elf({.dynamic = {{kDtPltRel, 17}, {23, kRela}, {2, 24}}}).bytes,
       "DT_PLTREL 17, expected DT_RELA (7)"},
      {"pltrel_without_jmprel", Elf({.dynamic = {{kDtPltRel, 7}}}).bytes, "DT_PLTREL without DT_JMPREL"},
      {"rela_without_relasz", ElfWith(8, 0x6ffffd00, true).bytes, "DT_RELA without DT_RELASZ"},
      {"relasz_without_rela", ElfWith(7, 0x6ffffd00, true).bytes, "DT_RELASZ without DT_RELA"},
      {"relacount_counts_a_symbol_relocation", ElfWith(kDtRelaCount, 2).bytes,
       "DT_RELACOUNT 2 counts relocation 1, which is not relative"},
      {"relocation_outside_every_segment", Elf().U64(kRela, 0x100000).bytes,
       "relocation 0 of DT_RELA writes at 0x100000, outside every loadable segment"},
      {"relocation_into_read_only_segment", Elf().U32(kLoadHeader + 4, 5).bytes,
       "relocation 0 of DT_RELA writes at 0x6f0, in a read-only segment, and there is no DT_TEXTREL"},
      {"relocation_symbol_past_the_table", Elf().U32(kRela + 36, 500).bytes,
       "relocation 1 of DT_RELA's symbol 500 (24 bytes at address 0x30e0) lies outside every loadable segment"},
      {"tables_in_an_unreadable_segment", Elf().U32(kLoadHeader + 4, 0).bytes,
       "dynamic entry 0 (16 bytes at address 0x300) lies in a segment that is mapped unreadable"},
      {"dynamic_without_null", Elf().U64(kDynamicHeader + 40, 32).bytes, "the dynamic segment (32 bytes) has no DT_NULL"},
      {"strtab_outside_every_segment", ElfWith(kDtStrTab, 0x10000).bytes,
       "DT_STRTAB (86 bytes at address 0x10000) lies outside every loadable segment"},
      {"needed_past_strsz", ElfWith(kDtStrSize, 40).bytes, "DT_NEEDED name at string 0x36 lies outside DT_STRTAB (40 bytes)"},
      {"gnu_hash_bloom_not_a_power_of_two", Elf().U32(kGnuHash + 8, 3).bytes,
       "DT_GNU_HASH bloom filter of 3 words; a power of two is expected"},
      {"gnu_hash_bucket_before_the_first_symbol", Elf().U32(kGnuHash + 4, 2).bytes,
       "DT_GNU_HASH bucket 0 starts at symbol 1, before the first hashed symbol 2"},
      {"gnu_hash_chain_past_the_segment", Elf().U32(kGnuHash + 24, 0x10000000).bytes,
       "DT_GNU_HASH chain of symbol 268435456 (4 bytes at address 0x40000658) lies outside every loadable segment"},
      {"version_need_of_no_needed_library", Elf().U32(kVerneed + 4, 9).bytes,  // "table"
       "version need 0 names table, which is no DT_NEEDED library"},
      {"symbol_version_beyond_the_versions", Elf().U16(kVersym + 6, 5).bytes,
       "symbol 3 has version 5, beyond the 2 defined or needed"},
      // Read in proportion to the file: 40000 needs of one chain of 40000
      // versions would be 1.6e9 records.
      {"a_version_chain_shared_by_every_need", ElfSharedVersionChain(40000, 40000).bytes,
       "more version records than the file's 1284096 bytes can hold"},
      {"versions_without_versym", ElfWith(0x6ffffff0, 0x6ffffd00, true).bytes, "DT_VERNEED without DT_VERSYM"},
      {"init_outside_the_code", Elf({.dynamic = {{kDtInit, 0x100000}}}).bytes,
       "DT_INIT 0x100000 lies in no executable segment"},
      {"init_array_entry_outside_the_code",
       Elf({.dynamic = {{25, 0x6f0}, {27, 8}}}).U64(kRela + 16, 0x100000).bytes,
       "DT_INIT_ARRAY entry 0 calls 0x100000, in no executable segment"},
      {"relro_beyond_its_segment",
       [] {
         Buffer b = Elf();
         b.U16(56, 3);  // a third program header, over the first section header's unused bytes
         const std::size_t h = 0x40 + 2 * 56;
         b.U32(h, 0x6474e552).U64(h + 16, 0x600).U64(h + 40, std::uint64_t{1} << 40);
         return b.bytes;
       }(),
       "the read-only-after-relocation segment (1099511627776 bytes at address 0x600) lies outside the loadable segments"},
      {"segment_maps_a_section_from_other_bytes", Elf().U64(Shdr64(1) + 24, 0x180).bytes,
       "segment at address 0x0 maps section 1 (address 0x100) from offset 0x100, not from its own 0x180"},
      {"exported_function_outside_the_code", Elf().U64(0x200 + 24 + 8, 0x100000).bytes,
       "symbol 1 is a function at 0x100000, in no executable segment"},
      // Names are short, and the names of a file are not more than the file.
      {"export_name_over_the_limit", LongExportNames(1, 5000).bytes, "export name at offset 0x400 is longer than 4096 bytes"},
      {"export_names_sharing_one_string", LongExportNames(2000, 4000).bytes,
       "the names read add up to more than the file's 36864 bytes"},
  };
}

INSTANTIATE_TEST_SUITE_P(Synthetic, MalformedImage, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Read whole, so no larger than a plug-in library may be: refused unread.
TEST(MalformedImage, AFileOverTheCapIsRefusedUnread) {
  const std::string path = WriteFile("over_the_cap", Elf().bytes);
  // Grows the sound ELF file to one byte over the limit, 268435456 + 1. Its contents would be
  // readable, so only the size can be the reason for the refusal.
  std::filesystem::resize_file(path, host::kMaxLibraryBytes + 1);  // sparse
  try {
    ReadLibraryImage(path);
    ADD_FAILURE() << "read";
  } catch (const ImageError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": 268435457 bytes, more than the 256 MB a plug-in library may have"));
  }
  // Removed at once because of its nominal size; on a file system without sparse files it really
  // takes up that space.
  std::filesystem::remove(path);
}

#if !defined(_WIN32)
// The real plug-in with one dynamic entry changed, as the mutations found
// them: simhost names the fault in one line before the system's loader,
// which would assert (exit 127, a message of its own) or fault, sees it.
TEST(MalformedImage, TheLoaderNeverSeesADynamicSectionItWouldChokeOn) {
  const std::string original = ReadBytes(PluginPath("enginewatch"));
  // The characters go through an unsigned type first: a plain char of 0x80 or more may be
  // negative, and its sign bits would spoil the combined number.
  const auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(original[at]) | std::uint8_t(original[at + 1]) << 8); };
  const auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | std::uint8_t(original[at + i]);
    return v;
  };
  // The dynamic segment's entries, in the file: its offset in the program headers.
  std::size_t dynamic = 0;
  // The program header table starts at the offset held in byte 32, with its count at byte 56 and
  // 56 bytes per header. The type is the lower half of a header's first 8 bytes, 2 meaning
  // dynamic, and the segment's file offset follows at byte 8.
  for (std::size_t h = u64(32), i = 0; i < u16(56); ++i, h += 56)
    if (std::uint32_t(u64(h)) == 2) dynamic = u64(h + 8);
  ASSERT_NE(dynamic, 0u);
  const struct {
    std::uint64_t tag, value;
    const char* says;
  } cases[] = {{kDtRelaEnt, 25, "DT_RELAENT 25, expected 24"},
               {kDtPltRel, 17, "DT_PLTREL 17, expected DT_RELA (7)"},
               {kDtSymEnt, 16, "DT_SYMENT 16, expected 24"},
               {kDtRelaCount, 1000, "DT_RELACOUNT 1000 counts relocation"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // A fresh copy for each case, so that one change does not carry over to the next. The search
    // reads the original and only the copy is written.
    std::string bytes = original;
    bool changed = false;
    for (std::size_t e = dynamic; u64(e) != 0; e += 16)
      if (u64(e) == c.tag)
        for (int i = 0; i < 8; ++i) bytes[e + 8 + i] = static_cast<char>(c.value >> (8 * i)), changed = true;
    // Without this, a library linked without the tag would be tested unchanged.
    ASSERT_TRUE(changed) << "no such entry";
    const std::string path = WriteFile("changed_enginewatch", {bytes.begin(), bytes.end()});
    const Outcome o = Simhost("info " + Quote(path));
    EXPECT_EQ(o.status, 3) << o.output;
    // The message must be the very start of the output, so nothing may be printed before it. The
    // text for the relocation count stops before the index, which depends on how the plug-in was
    // linked.
    EXPECT_THAT(o.output, ::testing::StartsWith("simhost: " + path + ": " + c.says)) << o.output;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
  }
}
#endif

#if defined(_WIN32)
// The host's judgement of a DLL whose import table names a DLL by no name.
TEST(MalformedImage, AnEmptyImportedNameIsNamedAsSuch) {
  // The empty name is a lone NUL at RVA 0x1180. The descriptor still has a name address and so
  // does not end the list. Here the problem is returned as text by InspectLibrary and not thrown.
  const std::string path = WriteFile("empty_import", Pe({.imports = {"", "KERNEL32.dll"}}).bytes);
  EXPECT_THAT(host::InspectLibrary(path).problem,
              HasSubstr(path + ": imports an empty name, which is neither beside it nor among this machine's DLLs"));
}
#endif

#if defined(_WIN32)
// The real DLL with one imported function's name changed: Windows' loader
// would refuse it, Wine's would bind a stub that ends the process when the
// function is called, as the DLL unloads. simhost names it first.
TEST(MalformedImage, AnImportedFunctionItsDllLacksIsNamed) {
  std::string bytes = ReadBytes(PluginPath("enginewatch"));
  const std::string name = "DeleteCriticalSection";
  // The added NUL makes the search match the end of a name, so a longer name beginning with the
  // same letters is passed over.
  const std::size_t at = bytes.find(name + '\0');
  ASSERT_NE(at, std::string::npos);
  // The replacement keeps the length, so no offset or table in the DLL has to change. Index 7 is
  // the "r" after "DeleteC".
  bytes[at + 7] = '[';  // DeleteC[iticalSection
  const std::string path = WriteFile("changed_import", {bytes.begin(), bytes.end()});
  const Outcome o = Simhost("info " + Quote(path));
  EXPECT_EQ(o.status, 3) << o.output;
  EXPECT_THAT(o.output, HasSubstr("simhost: " + path + ": imports KERNEL32.dll: DeleteC[iticalSection, which its DLL does not export"));
  EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
}
#endif

TEST(MalformedImage, AMissingFileCannotBeOpened) {
  EXPECT_THROW(
      {
        try {
          ReadLibraryImage("no-such-library.dll");
        } catch (const ImageError& e) {
          EXPECT_THAT(e.what(), HasSubstr("no-such-library.dll: no such file"));
          throw;
        }
      },
      ImageError);
}

}  // namespace
