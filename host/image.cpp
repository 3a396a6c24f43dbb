/*
 * Reads the headers of a PE or ELF library from bytes in memory and reports its format, machine,
 * kind, exports and imports, throwing ImageError when a structure does not hold together.
 * ParseLibraryImage picks the reader by the first bytes: PeReader does its work in one call of
 * Read, while ReadElf settles class and byte order and passes little-endian files to ElfReader.
 * For shared objects ElfReader also runs ElfDynamic, which follows the segments as the system's
 * loader would, before names are collected from the sections. The readers work on one Bytes
 * object, which checks ranges and keeps a running total of the name bytes copied. Order matters
 * inside them: RVAs resolve only once the PE sections are known, and the ELF relocation and
 * version checks use the string table and symbol count found before them.
 */
#include "image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <fmt/format.h>
#include <memory>
#include <set>
#include <span>
#include <utility>

#include "whole_file.h"

namespace host {
namespace {

// The '#' in the format adds the 0x prefix, so 255 prints as 0xff in error messages.
std::string Hex(std::uint64_t value) { return fmt::format("{:#x}", value); }

// The whole file, and little-endian reads that never leave it: each read
// first checks its range and throws naming the file and the structure.
class Bytes {
 public:
  // The span is borrowed, so the caller's buffer must outlive this object and the readers that
  // refer to it. The path serves as the prefix of error messages.
  Bytes(std::string path, std::span<const std::uint8_t> data) : path_(std::move(path)), data_(data) {}

  std::uint64_t size() const { return data_.size(); }

  // Being noreturn lets callers such as PeReader::Offset end in Fail without a return value.
  [[noreturn]] void Fail(const std::string& what) const { throw ImageError(path_ + ": " + what); }

  void Need(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
    // Written as a subtraction because offset + length could wrap for hostile 64-bit values; the
    // first test keeps size() - offset from wrapping in turn. With 100 bytes, offset 90 and length
    // 20 fail as 20 > 10, while offset 100 with length 0 passes.
    if (offset > size() || length > size() - offset)
      Fail(what + " (" + std::to_string(length) + " bytes at offset " + Hex(offset) +
           ") runs past the end of the file (" + std::to_string(size()) + " bytes)");
  }

  // Width is in bytes, at most 8. Building the value from single bytes makes the result
  // independent of the host's own byte order and of alignment.
  std::uint64_t Le(std::uint64_t offset, unsigned width, const std::string& what) const {
    Need(offset, width, what);
    std::uint64_t value = 0;
    // Goes from the last byte to the first: for 34 12 the value is 0x12, then 0x12 << 8 | 0x34 =
    // 0x1234.
    for (unsigned i = width; i-- > 0;) value = value << 8 | data_[offset + i];
    return value;
  }
  std::uint8_t U8(std::uint64_t o, const std::string& w) const {
    return static_cast<std::uint8_t>(Le(o, 1, w));
  }
  std::uint16_t U16(std::uint64_t o, const std::string& w) const {
    return static_cast<std::uint16_t>(Le(o, 2, w));
  }
  std::uint32_t U32(std::uint64_t o, const std::string& w) const {
    return static_cast<std::uint32_t>(Le(o, 4, w));
  }
  std::uint64_t U64(std::uint64_t o, const std::string& w) const { return Le(o, 8, w); }
  std::uint16_t U16BigEndian(std::uint64_t offset, const std::string& what) const {
    Need(offset, 2, what);
    return static_cast<std::uint16_t>(data_[offset] << 8 | data_[offset + 1]);
  }

  // Whether a NUL comes within length bytes of offset, all inside the file.
  bool HasNul(std::uint64_t offset, std::uint64_t length) const {
    // A zero length is allowed here and gives false, since memchr then has nothing to search.
    Need(offset, length, "string");
    return std::memchr(data_.data() + offset, 0, length) != nullptr;
  }
  // Does no range check: the offset must already have passed Need or HasNul.
  const std::uint8_t* At(std::uint64_t offset) const { return data_.data() + offset; }

  // Answers false instead of throwing when the range does not fit, so it can probe for a signature
  // in a file of any length.
  bool Matches(std::uint64_t offset, const char* text, std::size_t length) const {
    return offset <= size() && length <= size() - offset &&
           std::memcmp(data_.data() + offset, text, length) == 0;
  }

  // The NUL-terminated string at offset; the NUL must come before end.
  // Names are short: a longer one is a fault of the file, and so are names
  // that add up to more than the file holds (they would share its bytes), so
  // that what is copied stays in proportion to the file.
  std::string CString(std::uint64_t offset, std::uint64_t end, const std::string& what) const {
    // Callers may pass an end taken from the file's own fields, so it is clipped to the file
    // before the search.
    if (end > size()) end = size();
    if (offset >= end) Fail(what + " at offset " + Hex(offset) + " lies outside the file");
    const auto* begin = data_.data() + offset;
    // One byte more than the longest name, for its NUL: a name of exactly kMaxNameBytes still
    // passes.
    const std::uint64_t room = std::min<std::uint64_t>(end - offset, kMaxNameBytes + 1);
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, room));
    // A full window without a NUL means the name is too long; a shorter window means that end came
    // first, which the next check reports.
    if (!nul && room > kMaxNameBytes)
      Fail(what + " at offset " + Hex(offset) + " is longer than " + std::to_string(kMaxNameBytes) + " bytes");
    if (!nul) Fail(what + " at offset " + Hex(offset) + " is not NUL-terminated");
    // Counts the NUL too, so names laid end to end can at most reach the file's size, and only
    // overlapping or repeated ones can exceed it.
    namesBytes_ += static_cast<std::uint64_t>(nul - begin) + 1;
    if (namesBytes_ > size())
      Fail("the names read add up to more than the file's " + std::to_string(size()) + " bytes (" + what +
           " at offset " + Hex(offset) + "): they share their bytes");
    return std::string(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(nul));
  }

 private:
  std::string path_;
  std::span<const std::uint8_t> data_;
  // One total for the whole parse, across PE and ELF names alike. It is mutable because the
  // readers hold the file by const reference; it also means that const calls of CString change
  // state, so one object must not be used from two threads at once.
  mutable std::uint64_t namesBytes_ = 0;
};

// The two formats number machines differently, so the flag selects the table: i386 is 0x14c in
// COFF but 3 in ELF. An unlisted code is no error and comes back as text such as "machine 0x2a".
std::string MachineName(std::uint16_t code, bool elf) {
  struct Name {
    std::uint16_t code;
    const char* name;
  };
  static constexpr Name coff[] = {
      {0x14c, "i386"}, {0x8664, "x86-64"}, {0x1c0, "arm"}, {0xaa64, "arm64"}};
  static constexpr Name elfNames[] = {{3, "i386"},    {62, "x86-64"}, {40, "arm"},
                                      {183, "arm64"}, {243, "riscv"}, {8, "mips"},
                                      {20, "ppc"},    {21, "ppc64"},  {22, "s390"}};
  // The tables differ in length, so both are turned into spans to give the conditional one type.
  for (const Name& n : elf ? std::span<const Name>(elfNames) : std::span<const Name>(coff))
    if (n.code == code) return n.name;
  return "machine " + Hex(code);
}

// ---------------------------------------------------------------- PE

struct PeSection {
  // Read fills these by position, and the order here is not the order in the section header, where
  // virtualSize comes before address and rawSize before rawOffset. Moving a field means changing
  // that initializer as well.
  std::uint32_t address, virtualSize, rawOffset, rawSize, characteristics;
};

// Use one object for one Read: it appends to sections_ and sets the members the helpers rely on.
// The file is held by reference and must outlive the reader.
class PeReader {
 public:
  explicit PeReader(const Bytes& file) : f_(file) {}

  // Fills the header facts first, then the section list, and only then follows the data
  // directories, because these are given as RVAs that Offset resolves through sections_. An MZ
  // file without a PE signature returns the image with its defaults, without an error.
  LibraryImage Read() {
    LibraryImage image;
    const std::uint32_t peOffset = f_.U32(0x3c, "DOS header");
    // Matches would only answer false for an offset past the end, and the file would pass for
    // another kind of MZ program; this check makes it an error instead.
    if (peOffset > f_.size() || f_.size() - peOffset < 4)
      f_.Fail("e_lfanew " + Hex(peOffset) + " points past the end of the file (" +
              std::to_string(f_.size()) + " bytes)");
    if (!f_.Matches(peOffset, "PE\0\0", 4)) return image;  // an MZ program of another kind

    // Widened to 64 bits so that the additions below cannot wrap for a peOffset near 4 GiB.
    const std::uint64_t coff = std::uint64_t{peOffset} + 4;
    f_.Need(coff, 20, "COFF header");
    image.machineCode = f_.U16(coff, "COFF header");
    const std::uint16_t sectionCount = f_.U16(coff + 2, "COFF header");
    const std::uint16_t optionalSize = f_.U16(coff + 16, "COFF header");
    const std::uint16_t characteristics = f_.U16(coff + 18, "COFF header");

    const std::uint64_t optional = coff + 20;
    // The two bytes of the magic must be there before it can decide the layout of the rest.
    if (optionalSize < 2) f_.Fail("PE image has no optional header");
    f_.Need(optional, optionalSize, "optional header");
    const std::uint16_t magic = f_.U16(optional, "optional header");
    std::uint64_t countAt;  // NumberOfRvaAndSizes; the data directories follow it
    if (magic == 0x10b) {
      image.format = ImageFormat::Pe32;
      countAt = 92;
    } else if (magic == 0x20b) {
      image.format = ImageFormat::Pe32Plus;
      countAt = 108;
    } else {
      f_.Fail("unknown optional header magic " + Hex(magic));
    }
    // Requires 96 bytes for PE32 and 112 for PE32+, which covers the fixed fields read below. It
    // also keeps the subtraction in the next check from wrapping.
    if (optionalSize < countAt + 4)
      f_.Fail("optional header of " + std::to_string(optionalSize) + " bytes is too short");
    const std::uint32_t directories = f_.U32(optional + countAt, "optional header");
    // Each directory takes 8 bytes, an RVA and a size. A PE32+ header of 240 bytes has room for
    // (240 - 108 - 4) / 8 = 16.
    if (directories > (optionalSize - countAt - 4) / 8)
      f_.Fail("optional header claims " + std::to_string(directories) +
              " data directories but has room for " +
              std::to_string((optionalSize - countAt - 4) / 8));
    // The offsets 56 and 60 hold for both formats, while the image base is 8 bytes at 24 in PE32+
    // and 4 bytes at 28 in PE32. These members must be set before a directory is followed, as
    // Offset, InImage and Rva read them.
    headersSize_ = f_.U32(optional + 60, "optional header");
    imageSize_ = f_.U32(optional + 56, "optional header");
    plus_ = image.format == ImageFormat::Pe32Plus;
    imageBase_ = plus_ ? f_.U64(optional + 24, "optional header") : f_.U32(optional + 28, "optional header");

    // The table starts where the header's declared size ends, not after the last directory in use.
    const std::uint64_t table = optional + optionalSize;
    f_.Need(table, std::uint64_t{sectionCount} * 40, "section table");
    // Headers are 40 bytes each. The values are stored in PeSection's order: address, virtualSize,
    // rawOffset, rawSize, characteristics.
    for (std::uint64_t s = table; s < table + std::uint64_t{sectionCount} * 40; s += 40)
      sections_.push_back({f_.U32(s + 12, "section table"), f_.U32(s + 8, "section table"),
                           f_.U32(s + 20, "section table"), f_.U32(s + 16, "section table"),
                           f_.U32(s + 36, "section table")});
    // The loader maps every section's bytes: a truncated file lacks some.
    for (std::size_t i = 0; i < sections_.size(); ++i)
      if (sections_[i].rawSize)
        f_.Need(sections_[i].rawOffset, sections_[i].rawSize, "section " + std::to_string(i + 1) + "'s data");

    image.isLibrary = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
    image.kind = image.isLibrary ? "DLL" : "executable";
    image.machine = MachineName(image.machineCode, false);

    // Gives 0 both for a directory beyond the claimed count and for one that is present but empty,
    // so the callers below treat the two alike.
    const auto directory = [&](std::uint32_t index) {
      return index < directories ? f_.U32(optional + countAt + 4 + 8 * index, "data directory") : 0;
    };
    if (const std::uint32_t rva = directory(0)) image.exports = Exports(rva);
    if (const std::uint32_t rva = directory(1)) image.imports = Imports(rva, image.importedNames);
    // A nonzero RVA proves that directory 5 is within the count, so its size field, 4 bytes
    // further on, can be read too.
    if (const std::uint32_t rva = directory(5))
      Relocations(rva, f_.U32(optional + countAt + 4 + 8 * 5 + 4, "data directory"));
    if (const std::uint32_t rva = directory(9)) image.tlsCallbacks = ThreadLocalStorage(rva);
    image.entryPoint = f_.U32(optional + 16, "optional header");
    return image;
  }

 private:
  // Where an RVA's bytes are in the file: through the section that maps it,
  // or the headers, which map at RVA 0.
  std::uint64_t Offset(std::uint32_t rva, const std::string& what) const {
    // Sections are tried in table order and the first match decides. With a section at address
    // 0x1000 and raw offset 0x400, RVA 0x1234 gives 0x634. The result vouches for that one byte;
    // callers check the length they need.
    for (const PeSection& s : sections_) {
      // A virtual size of 0 means that the raw size stands for both.
      const std::uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
      if (rva < s.address || rva - s.address >= span) continue;
      // Where the virtual size exceeds the raw size, the rest exists in memory as zeros with no
      // bytes in the file, so no offset can be given.
      if (rva - s.address >= s.rawSize)
        f_.Fail(what + " at RVA " + Hex(rva) +
                " lies in its section's zero-filled tail, not in the file");
      return std::uint64_t{s.rawOffset} + (rva - s.address);
    }
    if (rva < headersSize_) return rva;
    f_.Fail(what + " at RVA " + Hex(rva) + " lies outside every section");
  }

  // The end of the file is the outer limit; CString's name limit normally stops the search much
  // earlier.
  std::string String(std::uint32_t rva, const std::string& what) const {
    return f_.CString(Offset(rva, what), f_.size(), what);
  }

  // A table of `count` entries of `width` bytes at an RVA, in the file.
  std::uint64_t Table(std::uint32_t rva, std::uint64_t count, unsigned width, const std::string& what) const {
    // The product below cannot overflow: callers pass counts of at most 32 bits and small widths.
    const std::uint64_t at = Offset(rva, what);
    f_.Need(at, count * width, what);
    return at;
  }

  // What the loader reads and writes: inside the image it maps.
  void InImage(std::uint64_t rva, std::uint64_t length, const std::string& what) const {
    // Takes 64-bit RVAs so that callers can add table indexes without wrapping. In an image of
    // 0x5000 bytes, 8 bytes at 0x4ffc fail, since only 4 remain.
    if (rva > imageSize_ || length > imageSize_ - rva)
      f_.Fail(what + " (" + std::to_string(length) + " bytes at RVA " + Hex(rva) + ") lies outside the image (" +
              Hex(imageSize_) + " bytes)");
  }
  // The TLS directory holds full addresses at the preferred base, not RVAs: with base 0x180000000,
  // address 0x180003000 becomes 0x3000. There is no upper check here; callers follow up with
  // InImage or InSection.
  std::uint64_t Rva(std::uint64_t address, const std::string& what) const {
    if (address < imageBase_) f_.Fail(what + " at " + Hex(address) + " lies below the image base " + Hex(imageBase_));
    return address - imageBase_;
  }
  // In a section with these characteristics: code 0x20000000, writable 0x80000000.
  bool InSection(std::uint64_t rva, std::uint32_t characteristics) const {
    // All the characteristic bits asked for must be set in the same section that contains the RVA.
    // The extent is the larger of the two sizes, so the zero-filled tail counts as well, which a
    // writable variable may well lie in.
    return std::any_of(sections_.begin(), sections_.end(), [&](const PeSection& s) {
      return rva >= s.address && rva - s.address < std::max(s.virtualSize, s.rawSize) &&
             (s.characteristics & characteristics) == characteristics;
    });
  }

  // Returns the exported names in table order; exports that have only an ordinal do not appear.
  // The address table is checked even when there are no names.
  std::vector<std::string> Exports(std::uint32_t rva) const {
    const std::uint64_t dir = Offset(rva, "export directory");
    f_.Need(dir, 40, "export directory");
    const std::uint32_t functions = f_.U32(dir + 20, "export directory");
    const std::uint32_t count = f_.U32(dir + 24, "export directory");
    // GetProcAddress takes a name's ordinal into the address table, and the address found.
    if (functions != 0) {
      const std::uint64_t table = Table(f_.U32(dir + 28, "export directory"), functions, 4, "export address table");
      // An address of 0 marks an unused ordinal and is skipped.
      for (std::uint32_t i = 0; i < functions; ++i)
        if (const std::uint32_t address = f_.U32(table + 4 * i, "export address table"))
          InImage(address, 1, "export address table entry " + std::to_string(i));
    }
    std::vector<std::string> names;
    // Without names the two name tables need not exist, so their RVAs must not be looked up.
    if (count == 0) return names;
    const std::uint64_t table = Table(f_.U32(dir + 32, "export directory"), count, 4, "export name table");
    const std::uint64_t ordinals = Table(f_.U32(dir + 36, "export directory"), count, 2, "export ordinal table");
    for (std::uint32_t i = 0; i < count; ++i) {
      names.push_back(String(f_.U32(table + 4 * i, "export name table"), "export name"));
      // The stored value indexes the address table directly, without the ordinal base, so valid
      // values run from 0 to functions - 1. With an empty address table every named export is
      // refused.
      if (const std::uint16_t ordinal = f_.U16(ordinals + 2 * i, "export ordinal table"); ordinal >= functions)
        f_.Fail("export " + std::to_string(i) + " has ordinal " + std::to_string(ordinal) + " of " +
                std::to_string(functions) + " addresses");
    }
    return names;
  }

  // Import descriptors of 20 bytes up to the first without a name; the
  // loader walks each one's names and fills its address table.
  std::vector<std::string> Imports(std::uint32_t rva, std::vector<std::vector<std::string>>& functions) const {
    // Runs through two nested lists that each end in a zero entry. The returned names and the
    // function groups grow together, so functions[k] belongs to names[k].
    std::vector<std::string> names;
    const unsigned width = plus_ ? 8 : 4;
    for (std::uint64_t d = Offset(rva, "import directory");; d += 20) {
      f_.Need(d, 20, "import descriptor");
      const std::uint32_t name = f_.U32(d + 12, "import descriptor");
      if (name == 0) return names;
      names.push_back(String(name, "imported DLL name"));
      // Added even if the DLL turns out to be imported by ordinal only; an empty group keeps the
      // two lists aligned.
      functions.emplace_back();
      const std::string what = "the imports from DLL " + std::to_string(names.size());
      const std::uint32_t lookup = f_.U32(d, "import descriptor"), addresses = f_.U32(d + 16, "import descriptor");
      if (addresses == 0) f_.Fail(what + " have no address table");
      // The lookup table is optional; without it the address table holds the same entries in the
      // file. The index i is kept beside the offset because the slot to be filled lies in the
      // address table, not necessarily in the table being read.
      for (std::uint64_t i = 0, at = Offset(lookup ? lookup : addresses, what);; ++i, at += width) {
        const std::uint64_t entry = plus_ ? f_.U64(at, what) : f_.U32(at, what);
        if (entry == 0) break;
        // Checked before the ordinal test, since the loader writes a slot for imports by ordinal
        // too. The terminating zero entry has left the loop by then.
        InImage(std::uint64_t{addresses} + i * width, width, what + ": address table entry " + std::to_string(i));
        // The top bit of the entry, bit 63 or 31, marks an ordinal. Such an import has no name and
        // leaves no trace in the group.
        if (entry >> (plus_ ? 63 : 31)) continue;  // by ordinal
        // The low 31 bits are the RVA of a 2-byte hint followed by the name, hence the + 2 below.
        const std::uint64_t hint = Offset(static_cast<std::uint32_t>(entry & 0x7fffffff), what + ": name " + std::to_string(i));
        // The window is the name limit or what is left of the file, whichever is smaller. The
        // inner min keeps the subtraction at 0 when hint + 2 is past the end; HasNul then throws
        // or finds no NUL.
        if (!f_.HasNul(hint + 2, std::min<std::uint64_t>(kMaxNameBytes + 1, f_.size() - std::min(f_.size(), hint + 2))))
          f_.Fail(what + ": name " + std::to_string(i) + " at offset " + Hex(hint + 2) + " is not NUL-terminated within " +
                  std::to_string(kMaxNameBytes) + " bytes");
        functions.back().push_back(f_.CString(hint + 2, f_.size(), what + ": name " + std::to_string(i)));
      }
    }
  }

  // Blocks of a page's RVA, their size, and 16-bit entries: a 4-bit type
  // and the offset in the page that the loader rewrites.
  void Relocations(std::uint32_t rva, std::uint32_t size) const {
    const std::uint64_t at = Offset(rva, "base relocations");
    f_.Need(at, size, "base relocations");
    // Goes on while a whole 8-byte block header fits; fewer bytes than that at the end are
    // ignored.
    for (std::uint64_t b = at; b + 8 <= at + size;) {
      const std::uint32_t page = f_.U32(b, "base relocation block"), blockSize = f_.U32(b + 4, "base relocation block");
      const std::string what = "base relocation block at offset " + Hex(b);
      if (blockSize == 0) return;  // the loaders stop there
      // A block must hold at least its own header, which also makes the loop advance, and an even
      // size keeps the 2-byte entries whole. The upper bound is what is left of the directory.
      if (blockSize < 8 || blockSize % 2 || blockSize > at + size - b)
        f_.Fail(what + " claims " + std::to_string(blockSize) + " bytes");
      for (std::uint64_t e = b + 8; e < b + blockSize; e += 2) {
        const std::uint16_t entry = f_.U16(e, what);
        const unsigned type = entry >> 12;
        if (type == 0) continue;  // padding
        // Type 10 rewrites 8 bytes, type 3 rewrites 4, and others are checked for 2. On page
        // 0x3000 the entry 0xa010 is type 10 at offset 0x10, so 8 bytes at RVA 0x3010 must be in
        // the image.
        InImage(std::uint64_t{page} + (entry & 0xfff), type == 10 ? 8 : type == 3 ? 4 : 2, what + "'s target");
      }
      b += blockSize;
    }
  }

  // The loader copies the thread-local template and calls the callbacks
  // before DllMain: their RVAs, in order.
  std::vector<std::uint32_t> ThreadLocalStorage(std::uint32_t rva) const {
    const unsigned width = plus_ ? 8 : 4;
    // Four address-sized fields and two of 4 bytes: 40 bytes in PE32+ and 24 in PE32.
    const std::uint64_t dir = Table(rva, 1, 4 * width + 8, "TLS directory");
    // Field 0 is the start of the data, 1 its end, 2 the address of the index and 3 the address of
    // the callback array.
    const auto field = [&](unsigned k) { return plus_ ? f_.U64(dir + k * width, "TLS directory") : f_.U32(dir + k * width, "TLS directory"); };
    const std::uint64_t start = Rva(field(0), "TLS data"), end = Rva(field(1), "TLS data end");
    if (end < start) f_.Fail("TLS data ends at " + Hex(field(1)) + ", before it starts at " + Hex(field(0)));
    InImage(start, end - start, "TLS data");
    // The loader writes the index there.
    if (!InSection(Rva(field(2), "TLS index"), 0x80000000))
      f_.Fail("TLS index at " + Hex(field(2)) + " lies in no writable section");
    std::vector<std::uint32_t> rvas;
    // No callback array is a normal case: the directory then only describes data.
    if (field(3) == 0) return rvas;
    const std::uint64_t callbacks = Rva(field(3), "TLS callbacks");
    // Must come before the cast to 32 bits below: the image size is a 32-bit value, so an RVA
    // inside the image loses nothing in the cast.
    InImage(callbacks, width, "TLS callbacks");
    for (std::uint64_t i = 0, at = Offset(static_cast<std::uint32_t>(callbacks), "TLS callbacks");; ++i, at += width) {
      const std::uint64_t callback = plus_ ? f_.U64(at, "TLS callbacks") : f_.U32(at, "TLS callbacks");
      if (callback == 0) return rvas;
      const std::uint64_t callbackRva = Rva(callback, "TLS callback");
      if (!InSection(callbackRva, 0x20000000))
        f_.Fail("TLS callback " + std::to_string(i) + " at " + Hex(callback) + " lies in no code section");
      // Stored as RVAs, so the caller can add the address at which the image was really loaded.
      rvas.push_back(static_cast<std::uint32_t>(callbackRva));
    }
  }

  const Bytes& f_;
  std::vector<PeSection> sections_;
  // RVAs below headersSize_ that no section claims are file offsets as they stand; imageSize_
  // bounds what InImage accepts.
  std::uint32_t headersSize_ = 0, imageSize_ = 0;
  std::uint64_t imageBase_ = 0;
  // Set for PE32+: import entries and TLS fields are then 8 bytes wide instead of 4.
  bool plus_ = false;
};

// ---------------------------------------------------------------- ELF

constexpr std::uint32_t kShtNull = 0, kShtDynamic = 6, kShtNobits = 8, kShtDynsym = 11, kPtLoad = 1;
// These serve ElfReader::Dynamic. ElfDynamic declares a kDtNeeded of its own, which hides this one
// inside that class.
constexpr std::uint64_t kDtNeeded = 1, kDtFlags1 = 0x6ffffffb, kDf1Pie = 0x08000000;

// Wide enough for both classes: 32-bit files are read into the same fields, so the code after
// ReadSections need not tell them apart.
struct ElfSection {
  std::uint32_t type, link;
  std::uint64_t flags, address, offset, size, entrySize;
};

// memorySize may exceed fileSize, and the difference is memory filled with zeros.
// ElfDynamic::Mapped therefore has to tell the two parts apart.
struct ElfSegment {
  std::uint32_t type, flags;
  std::uint64_t offset, address, fileSize, memorySize;
};

// The dynamic section as the system's loader reads it: through the program
// headers, at the addresses the segments map. The loader trusts it, so an
// entry size it asserts on, a table outside the segments, a relocation that
// writes outside them or counts a symbol that is not there, or a chain that
// never ends would end the process inside dlopen; this refuses such a file
// first, naming the entry.
class ElfDynamic {
 public:
  // Keeps references to the file and the segment list, so both must outlive the object; ElfReader
  // uses it as a temporary within one statement.
  ElfDynamic(const Bytes& file, bool is64, std::uint16_t machine, const std::vector<ElfSegment>& segments)
      : f_(file), is64_(is64), word_(is64 ? 8 : 4), machine_(machine), segments_(segments) {}

  // The order is fixed. ReadEntries fills tags_; EntrySizes proves that companion tags exist, so
  // that later calls of Value find them; Strings sets the table String reads. Symbols sets the
  // count that Relocations compares with, and Relocations gathers the symbols for Versions and the
  // written addresses for Functions.
  void Check() {
    const auto dynamic = std::find_if(segments_.begin(), segments_.end(),
                                      [](const ElfSegment& s) { return s.type == kPtDynamic; });
    if (dynamic == segments_.end()) return;  // the loader says so in its own words
    ReadEntries(*dynamic);
    EntrySizes();
    Strings();
    Symbols();
    Relocations();
    Versions();
    for (const std::uint64_t tag : {kDtInit, kDtFini})
      if (Has(tag) && !Executable(Value(tag)))
        f_.Fail(TagName(tag) + " " + Hex(Value(tag)) + " lies in no executable segment");
    // Value(size) / word_ is exact, because Table has refused a size that is no whole number of
    // words. The Functions call needs the maps that Relocations filled.
    for (const auto& [array, size] : {std::pair{kDtInitArray, kDtInitArraySize}, {kDtFiniArray, kDtFiniArraySize},
                                      {kDtPreinitArray, kDtPreinitArraySize}})
      if (Has(array)) Functions(array, Table(array, size, word_), Value(size) / word_);
    // Made read-only after relocation, in whole pages: beyond the image it
    // would protect the host's own memory.
    std::uint64_t low = UINT64_MAX, high = 0;
    // Finds the span from the lowest to the highest loaded address. Without a loadable segment low
    // stays at the maximum and high at 0, so any segment checked below is refused.
    for (const ElfSegment& s : segments_)
      if (s.type == kPtLoad) low = std::min(low, s.address), high = std::max(high, s.address + s.memorySize);
    // The 0xfff allows for rounding up to a 4 KiB page. With high at 0x5000 and a segment at
    // 0x4e00, up to 0x200 + 0xfff = 0x11ff bytes pass. The address is compared with high first so
    // that the subtraction cannot wrap.
    for (const ElfSegment& s : segments_)
      if (s.type == kPtRelro && (s.address < low || s.address > high || s.memorySize > high - s.address + 0xfff))
        f_.Fail("the read-only-after-relocation segment (" + std::to_string(s.memorySize) + " bytes at address " +
                Hex(s.address) + ") lies outside the loadable segments");
  }

  // Each entry of an array of functions the loader calls: the address a
  // relative relocation writes there, or else the entry as it stands.
  void Functions(std::uint64_t array, std::uint64_t at, std::uint64_t count) const {
    for (std::uint64_t i = 0; i < count; ++i) {
      // The slot is an address, the key of both relocation maps, while `at` is the matching file
      // offset from which the stored word is read.
      const std::uint64_t slot = Value(array) + i * word_;
      std::uint64_t address = Word(at + i * word_, TagName(array));
      // A relative relocation with an addend overwrites the stored word, so the addend is what
      // gets called. Relative relocations without one are not in the map: their value stands in
      // the slot itself and is checked as stored.
      if (const auto written = relativeWrites_.find(slot); written != relativeWrites_.end()) address = written->second;
      else if (symbolWrites_.contains(slot)) continue;  // a symbol's address, found at load time
      if (!Executable(address))
        f_.Fail(TagName(array) + " entry " + std::to_string(i) + " calls " + Hex(address) +
                ", in no executable segment");
    }
  }

 private:
  static constexpr std::uint32_t kPtDynamic = 2, kPtRelro = 0x6474e552, kPfExecute = 1, kPfWrite = 2, kPfRead = 4;
  static constexpr std::uint64_t kDtNull = 0, kDtNeeded = 1, kDtPltRelSize = 2, kDtHash = 4, kDtStrTab = 5,
                                 kDtSymTab = 6, kDtRela = 7, kDtRelaSize = 8, kDtRelaEnt = 9, kDtStrSize = 10,
                                 kDtSymEnt = 11, kDtInit = 12, kDtFini = 13, kDtSoname = 14, kDtRpath = 15,
                                 kDtRel = 17, kDtRelSize = 18, kDtRelEnt = 19, kDtPltRel = 20, kDtTextRel = 22,
                                 kDtJmpRel = 23, kDtInitArray = 25, kDtFiniArray = 26, kDtInitArraySize = 27,
                                 kDtFiniArraySize = 28, kDtRunpath = 29, kDtFlags = 30, kDtPreinitArray = 32,
                                 kDtPreinitArraySize = 33, kDtRelrSize = 35, kDtRelr = 36, kDtRelrEnt = 37,
                                 kDtGnuHash = 0x6ffffef5, kDtVersym = 0x6ffffff0, kDtRelaCount = 0x6ffffff9,
                                 kDtRelCount = 0x6ffffffa, kDtVerdef = 0x6ffffffc, kDtVerneed = 0x6ffffffe;
  static constexpr std::uint64_t kDfTextRel = 4;

  // Used for messages; a tag missing from the map is shown by number instead of failing. The map
  // is static and so built once, at the first call.
  static std::string TagName(std::uint64_t tag) {
    static const std::map<std::uint64_t, const char*> names = {
        {kDtNeeded, "DT_NEEDED"},         {kDtPltRelSize, "DT_PLTRELSZ"},     {kDtHash, "DT_HASH"},
        {kDtStrTab, "DT_STRTAB"},         {kDtSymTab, "DT_SYMTAB"},           {kDtRela, "DT_RELA"},
        {kDtRelaSize, "DT_RELASZ"},       {kDtRelaEnt, "DT_RELAENT"},         {kDtStrSize, "DT_STRSZ"},
        {kDtSymEnt, "DT_SYMENT"},         {kDtInit, "DT_INIT"},               {kDtFini, "DT_FINI"},
        {kDtSoname, "DT_SONAME"},         {kDtRpath, "DT_RPATH"},             {kDtRel, "DT_REL"},
        {kDtRelSize, "DT_RELSZ"},         {kDtRelEnt, "DT_RELENT"},           {kDtPltRel, "DT_PLTREL"},
        {kDtJmpRel, "DT_JMPREL"},         {kDtInitArray, "DT_INIT_ARRAY"},    {kDtFiniArray, "DT_FINI_ARRAY"},
        {kDtInitArraySize, "DT_INIT_ARRAYSZ"}, {kDtFiniArraySize, "DT_FINI_ARRAYSZ"},
        {kDtRunpath, "DT_RUNPATH"},       {kDtPreinitArray, "DT_PREINIT_ARRAY"},
        {kDtPreinitArraySize, "DT_PREINIT_ARRAYSZ"}, {kDtRelrSize, "DT_RELRSZ"}, {kDtRelr, "DT_RELR"},
        {kDtRelrEnt, "DT_RELRENT"},       {kDtGnuHash, "DT_GNU_HASH"},        {kDtVersym, "DT_VERSYM"},
        {kDtRelaCount, "DT_RELACOUNT"},   {kDtRelCount, "DT_RELCOUNT"},       {kDtVerdef, "DT_VERDEF"},
        {kDtVerneed, "DT_VERNEED"}};
    const auto name = names.find(tag);
    return name != names.end() ? name->second : "dynamic tag " + Hex(tag);
  }

  bool Has(std::uint64_t tag) const { return tags_.contains(tag); }
  // Throws std::out_of_range, not ImageError, for a missing tag. Ask Has first, or rely on a
  // pairing that EntrySizes has enforced.
  std::uint64_t Value(std::uint64_t tag) const { return tags_.at(tag); }

  // The loadable segment whose memory holds [address, address + length).
  const ElfSegment* Loaded(std::uint64_t address, std::uint64_t length) const {
    // Compares by subtraction, as address + length could wrap. A range must fit in a single
    // segment; one that spans two neighbours gives null. The zero-filled part counts as memory
    // here.
    for (const ElfSegment& s : segments_)
      if (s.type == kPtLoad && address >= s.address && address - s.address <= s.memorySize &&
          length <= s.memorySize - (address - s.address))
        return &s;
    return nullptr;
  }
  bool Executable(std::uint64_t address) const {
    const ElfSegment* s = Loaded(address, 1);
    return s && (s->flags & kPfExecute);
  }

  // The file offset of a table the loader reads at [address, address + length):
  // inside one loadable segment, and in its bytes from the file.
  std::uint64_t Mapped(std::uint64_t address, std::uint64_t length, const std::string& what) const {
    // Turns an address into an offset: with a segment at 0x2000 stored at offset 0x1000, address
    // 0x2010 gives 0x1010. ElfReader::ReadSegments has already checked that each loadable
    // segment's bytes are in the file, so the whole length can be read from the result.
    const ElfSegment* s = Loaded(address, length);
    const std::string where = what + " (" + std::to_string(length) + " bytes at address " + Hex(address) + ")";
    if (!s) f_.Fail(where + " lies outside every loadable segment");
    // The sum cannot wrap, as Loaded has bounded it by the segment's memory size.
    if (address - s->address + length > s->fileSize) f_.Fail(where + " lies in a segment's zero-filled part");
    if (!(s->flags & kPfRead)) f_.Fail(where + " lies in a segment that is mapped unreadable");
    return s->offset + (address - s->address);
  }
  std::uint64_t Word(std::uint64_t offset, const std::string& what) const {
    return is64_ ? f_.U64(offset, what) : f_.U32(offset, what);
  }

  // As the loader does: up to DT_NULL, the last of a tag counting.
  void ReadEntries(const ElfSegment& dynamic) {
    const std::uint64_t size = 2 * word_;
    for (std::uint64_t i = 0;; ++i) {
      // The count of whole entries bounds the walk, so a table without its terminator ends in an
      // error.
      if (i >= dynamic.memorySize / size)
        f_.Fail("the dynamic segment (" + std::to_string(dynamic.memorySize) + " bytes) has no DT_NULL");
      // Located by address through the loadable segments, not by the dynamic segment's own file
      // offset, because memory is where the loader reads it.
      const std::uint64_t e = Mapped(dynamic.address + i * size, size, "dynamic entry " + std::to_string(i));
      const std::uint64_t tag = Word(e, "dynamic entry"), value = Word(e + word_, "dynamic entry");
      if (tag == kDtNull) return;
      // DT_NEEDED may occur many times, so its values are kept in a list; tags_ keeps one value
      // for each tag.
      if (tag == kDtNeeded) needed_.push_back(value);
      tags_[tag] = value;
    }
  }

  void EntrySizes() {
    // The sizes follow from the word: a RELA entry is three words, 24 or 12 bytes, and a REL entry
    // two, 16 or 8. A wrong size would put later entries in the wrong place.
    const std::uint64_t sizes[][2] = {{kDtRelaEnt, 3 * word_}, {kDtRelEnt, 2 * word_},
                                      {kDtSymEnt, is64_ ? 24u : 16u}, {kDtRelrEnt, word_}};
    for (const auto& [tag, size] : sizes)
      if (Has(tag) && Value(tag) != size)
        f_.Fail(TagName(tag) + " " + std::to_string(Value(tag)) + ", expected " + std::to_string(size));
    // The loader reads the companions of a table without asking whether they are there.
    const std::uint64_t needs[][3] = {{kDtRela, kDtRelaSize, kDtRelaEnt}, {kDtRel, kDtRelSize, kDtRelEnt},
                                      {kDtRelr, kDtRelrSize, kDtRelrEnt}, {kDtJmpRel, kDtPltRelSize, kDtPltRel},
                                      {kDtInitArray, kDtInitArraySize, kDtInitArraySize},
                                      {kDtFiniArray, kDtFiniArraySize, kDtFiniArraySize},
                                      {kDtPreinitArray, kDtPreinitArraySize, kDtPreinitArraySize},
                                      {kDtStrTab, kDtSymTab, kDtSymTab}, {kDtSymTab, kDtStrTab, kDtStrTab}};
    // A table with one companion lists it twice to fill the row. The string and symbol tables
    // require each other, so the DT_STRTAB check below also guarantees DT_SYMTAB for Symbols and
    // Relocations.
    for (const auto& [table, a, b] : needs)
      for (const std::uint64_t companion : {a, b})
        if (Has(table) && !Has(companion)) f_.Fail(TagName(table) + " without " + TagName(companion));
    // ... takes DT_PLTREL as the sign of DT_JMPREL, and versions with a table of symbol versions;
    // and a relocation table's size without the table means its relocations are lost.
    const std::uint64_t means[][2] = {{kDtRelaSize, kDtRela}, {kDtRelaCount, kDtRela}, {kDtRelSize, kDtRel},
                                      {kDtRelCount, kDtRel}, {kDtRelrSize, kDtRelr}, {kDtPltRel, kDtJmpRel},
                                      {kDtVerneed, kDtVersym}, {kDtVerdef, kDtVersym}};
    for (const auto& [tag, table] : means)
      if (Has(tag) && !Has(table)) f_.Fail(TagName(tag) + " without " + TagName(table));
    if (!Has(kDtStrTab)) f_.Fail("no DT_STRTAB in the dynamic section");
    if (Has(kDtPltRel)) {
      const std::uint64_t kind = Value(kDtPltRel);
      // i386 relocates with REL only, x86-64 with RELA only.
      const std::uint64_t only = machine_ == 3 ? kDtRel : machine_ == 62 ? kDtRela : 0;
      if (only ? kind != only : kind != kDtRel && kind != kDtRela)
        f_.Fail("DT_PLTREL " + std::to_string(kind) + ", expected " +
                (only ? TagName(only) + " (" + std::to_string(only) + ")" : std::string("DT_REL or DT_RELA")));
    }
  }

  // A string the loader reads: a string table offset, NUL-terminated inside.
  void String(std::uint64_t index, const std::string& what) const {
    // Needs strings_, so Strings must have run. It checks without copying, and so adds nothing to
    // the name total kept by Bytes.
    if (index >= strings_.size)
      f_.Fail(what + " at string " + Hex(index) + " lies outside DT_STRTAB (" + std::to_string(strings_.size) +
              " bytes)");
    // At least 1, since index is below the size. The extra byte is for the NUL after a name of the
    // greatest length.
    const std::uint64_t room = std::min(strings_.size - index, kMaxNameBytes + 1);
    if (!f_.HasNul(strings_.offset + index, room))
      f_.Fail(what + " at string " + Hex(index) + (room > kMaxNameBytes ? " is longer than " +
              std::to_string(kMaxNameBytes) + " bytes" : std::string(" is not NUL-terminated")));
  }
  // Searches for the NUL without a bound, so the index must have passed String first, as those
  // given by Versions have.
  std::string StringAt(std::uint64_t index) const {
    const auto* begin = f_.At(strings_.offset + index);
    return std::string(reinterpret_cast<const char*>(begin), std::strlen(reinterpret_cast<const char*>(begin)));
  }

  void Strings() {
    // Without DT_STRSZ the loader reads on to the end of the segment.
    std::uint64_t size = 1;
    if (Has(kDtStrSize)) {
      size = Value(kDtStrSize);
    } else if (const ElfSegment* s = Loaded(Value(kDtStrTab), 1); s && Value(kDtStrTab) - s->address < s->fileSize) {
      // What is left of the segment's file bytes after the table's start: with 0x800 bytes in the
      // file and the table 0x300 in, the size is 0x500.
      size = s->fileSize - (Value(kDtStrTab) - s->address);
    }
    strings_ = {Mapped(Value(kDtStrTab), size, "DT_STRTAB"), size};
    for (const std::uint64_t n : needed_) String(n, "DT_NEEDED name");
    for (const std::uint64_t tag : {kDtSoname, kDtRpath, kDtRunpath})
      if (Has(tag)) String(Value(tag), TagName(tag));
  }

  // How many symbols the hash tables reach; each must be in the file with a name.
  void Symbols() {
    symbolSize_ = is64_ ? 24 : 16;
    // DT_GNU_HASH wins when both are present. With neither, the count is 0 and Relocations checks
    // each symbol it meets by itself.
    symbols_ = Has(kDtGnuHash) ? GnuHashSymbols() : Has(kDtHash) ? HashSymbols() : 0;
    if (symbols_ == 0) return;
    const std::uint64_t table = Mapped(Value(kDtSymTab), symbols_ * symbolSize_, "DT_SYMTAB");
    for (std::uint64_t i = 0; i < symbols_; ++i) {
      const std::uint64_t e = table + i * symbolSize_;
      const std::string what = "symbol " + std::to_string(i);
      String(f_.U32(e, what), what + "'s name");
      // What the host finds by name it calls: a defined function lies in the code.
      const unsigned type = f_.U8(e + (is64_ ? 4 : 12), what) & 15;
      const std::uint16_t section = f_.U16(e + (is64_ ? 6 : 14), what);
      const std::uint64_t value = is64_ ? f_.U64(e + 8, what) : f_.U32(e + 4, what);
      // Types 2 and 10 are functions and indirect functions. Section 0 means undefined, and
      // indexes from 0xff00 up are reserved values, not sections, so the address is not judged in
      // those cases.
      if ((type == 2 || type == 10) && section != 0 && section < 0xff00 && !Executable(value))
        f_.Fail(what + " is a function at " + Hex(value) + ", in no executable segment");
    }
  }

  // The GNU table stores no symbol count. It is worked out by taking the highest symbol at which a
  // bucket starts and following its chain to the end.
  std::uint64_t GnuHashSymbols() const {
    const std::uint64_t at = Mapped(Value(kDtGnuHash), 16, "DT_GNU_HASH");
    const std::uint32_t buckets = f_.U32(at, "DT_GNU_HASH"), first = f_.U32(at + 4, "DT_GNU_HASH");
    const std::uint32_t bloom = f_.U32(at + 8, "DT_GNU_HASH");
    if (buckets == 0) f_.Fail("DT_GNU_HASH has no buckets");
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4.
    if (bloom == 0 || (bloom & (bloom - 1)))
      f_.Fail("DT_GNU_HASH bloom filter of " + std::to_string(bloom) + " words; a power of two is expected");
    // The bloom filter comes between the 16-byte header and the buckets, in words of the file's
    // class: 4 words in a 64-bit file put the buckets at 16 + 32 = 48.
    const std::uint64_t bucketAddress = Value(kDtGnuHash) + 16 + std::uint64_t{bloom} * word_;
    const std::uint64_t bucket = Mapped(bucketAddress, std::uint64_t{buckets} * 4, "DT_GNU_HASH buckets");
    std::uint32_t last = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
      const std::uint32_t start = f_.U32(bucket + 4 * b, "DT_GNU_HASH buckets");
      // Zero marks an empty bucket. Any other start must not be below the first hashed symbol, or
      // i - first in the chain walk would wrap.
      if (start != 0 && start < first)
        f_.Fail("DT_GNU_HASH bucket " + std::to_string(b) + " starts at symbol " + std::to_string(start) +
                ", before the first hashed symbol " + std::to_string(first));
      last = std::max(last, start);
    }
    // With all buckets empty, just the unhashed symbols before the first hashed one remain.
    if (last == 0) return first;
    // The chain of the last bucket ends the table: its last entry has bit 0 set.
    const std::uint64_t chains = bucketAddress + std::uint64_t{buckets} * 4;
    // Chain words are indexed from the first hashed symbol. With first 5 and last 9 the walk
    // starts at word 4; if word 5 is the first with bit 0 set, symbol 10 is the last and the count
    // is 11. A chain without an end runs out of its segment, where Mapped throws.
    for (std::uint64_t i = last;; ++i) {
      const std::uint64_t c = Mapped(chains + (i - first) * 4, 4, "DT_GNU_HASH chain of symbol " + std::to_string(i));
      if (f_.U32(c, "DT_GNU_HASH chain") & 1) return i + 1;
    }
  }

  std::uint64_t HashSymbols() const {
    const std::uint64_t at = Mapped(Value(kDtHash), 8, "DT_HASH");
    const std::uint32_t buckets = f_.U32(at, "DT_HASH"), chains = f_.U32(at + 4, "DT_HASH");
    if (buckets == 0) f_.Fail("DT_HASH has no buckets");
    // The buckets and the chains follow each other as 4-byte words, so one range covers both.
    const std::uint64_t table = Mapped(Value(kDtHash) + 8, (std::uint64_t{buckets} + chains) * 4, "DT_HASH table");
    // Every bucket's chain ends, at symbol 0, within the symbols.
    std::vector<bool> seen(chains);
    // `seen` is shared by all the buckets: a symbol may be reached once in total, which ends loops
    // and bounds the walk by the number of chains.
    for (std::uint64_t b = 0; b < buckets; ++b)
      for (std::uint32_t i = f_.U32(table + 4 * b, "DT_HASH"); i != 0; i = f_.U32(table + 4 * (buckets + i), "DT_HASH")) {
        // Comes before both uses of i as an index, into `seen` and, in the loop's step, into the
        // chain words.
        if (i >= chains)
          f_.Fail("DT_HASH names symbol " + std::to_string(i) + " of " + std::to_string(chains));
        if (seen[i]) f_.Fail("DT_HASH chain through symbol " + std::to_string(i) + " does not end");
        seen[i] = true;
      }
    // The table has one chain word for each symbol, so this is also the symbol count.
    return chains;
  }

  // [table, table + size) in the file, a whole number of entries.
  std::uint64_t Table(std::uint64_t table, std::uint64_t sizeTag, std::uint64_t entry) const {
    const std::uint64_t size = Value(sizeTag);
    // A remainder would leave a partial entry at the end. The entry size is a multiple of word_
    // and so never 0.
    if (size % entry)
      f_.Fail(TagName(sizeTag) + " " + std::to_string(size) + " is no multiple of " + std::to_string(entry));
    return Mapped(Value(table), size, TagName(table));
  }

  void Relocations() {
    // i386 keeps its main relocations in DT_REL; for every other machine DT_RELA is looked up. The
    // PLT table's form comes from DT_PLTREL instead.
    const bool rela = machine_ != 3;
    const bool textRel = Has(kDtTextRel) || (Has(kDtFlags) && (Value(kDtFlags) & kDfTextRel));
    // Shared by the main and the PLT table. It checks each entry and also records what Versions
    // and Functions need later, so both must run after it.
    const auto walk = [&](std::uint64_t table, std::uint64_t at, std::uint64_t size, bool withAddend) {
      const std::uint64_t entry = (withAddend ? 3 : 2) * word_;
      for (std::uint64_t i = 0; i < size / entry; ++i) {
        const std::uint64_t r = at + i * entry;
        const std::string what = "relocation " + std::to_string(i) + " of " + TagName(table);
        const std::uint64_t offset = Word(r, what), info = Word(r + word_, what);
        // In a 64-bit file info 0x0000000500000006 is symbol 5, type 6; in a 32-bit file 0x506
        // means the same.
        const std::uint64_t symbol = is64_ ? info >> 32 : info >> 8, type = is64_ ? info & 0xffffffff : info & 0xff;
        if (type == 0) continue;  // R_*_NONE
        // An IRELATIVE relocation calls the code at its addend.
        const bool irelative = machine_ == 62 ? type == 37 : machine_ == 3 && type == 42;
        const ElfSegment* target = Loaded(offset, word_);
        if (!target) f_.Fail(what + " writes at " + Hex(offset) + ", outside every loadable segment");
        // Writing to a read-only segment is accepted if the file announces it, by DT_TEXTREL or
        // the matching bit in DT_FLAGS.
        if (!(target->flags & kPfWrite) && !textRel)
          f_.Fail(what + " writes at " + Hex(offset) + ", in a read-only segment, and there is no DT_TEXTREL");
        // A relative relocation reads no symbol.
        const bool relative = ((machine_ == 62 || machine_ == 3) && type == 8) || irelative;
        // The hash tables need not reach the symbols only relocations name.
        if (!relative && symbol >= symbols_) {
          const std::string named = what + "'s symbol " + std::to_string(symbol);
          String(f_.U32(Mapped(Value(kDtSymTab) + symbol * symbolSize_, symbolSize_, named), named), named + "'s name");
        }
        // With REL the resolver's address is not in the entry, so the test applies to entries with
        // an addend.
        if (irelative && withAddend && !Executable(Word(r + 2 * word_, what)))
          f_.Fail(what + " calls a resolver at " + Hex(Word(r + 2 * word_, what)) + ", in no executable segment");
        // Symbol 0 means no symbol, so it has no version to check.
        if (symbol != 0 && !relative) versioned_.push_back(symbol);
        // Keyed by the address written. A later entry for the same address replaces an earlier
        // one, just as its write would.
        if (relative && withAddend) relativeWrites_[offset] = Word(r + 2 * word_, what);
        if (!relative) symbolWrites_.insert(offset);
      }
    };
    const std::uint64_t main = rela ? kDtRela : kDtRel;
    // How many entries, from which file offset, the DT_RELACOUNT check below may look at: the main
    // table, plus the PLT table when that starts right where the main one ends and has the same
    // form.
    std::uint64_t count = 0, first = 0;
    if (Has(main)) {
      const std::uint64_t entry = (rela ? 3 : 2) * word_;
      first = Table(main, rela ? kDtRelaSize : kDtRelSize, entry);
      walk(main, first, Value(rela ? kDtRelaSize : kDtRelSize), rela);
      count = Value(rela ? kDtRelaSize : kDtRelSize) / entry;
    }
    if (Has(kDtJmpRel)) {
      // DT_PLTREL is there for certain, since EntrySizes refuses DT_JMPREL without it.
      const bool jmpRela = Value(kDtPltRel) == kDtRela;
      const std::uint64_t entry = (jmpRela ? 3 : 2) * word_;
      const std::uint64_t at = Table(kDtJmpRel, kDtPltRelSize, entry);
      walk(kDtJmpRel, at, Value(kDtPltRelSize), jmpRela);
      // The loader relocates the two tables as one when they touch.
      if (Has(main) && Value(main) + Value(rela ? kDtRelaSize : kDtRelSize) == Value(kDtJmpRel) && jmpRela == rela)
        count += Value(kDtPltRelSize) / entry;
    }
    if (Has(kDtRelr)) Table(kDtRelr, kDtRelrSize, word_);
    // The first DT_RELACOUNT relocations are taken as relative without a look at their type.
    const std::uint64_t countTag = rela ? kDtRelaCount : kDtRelCount;
    // Limited to the machines on which type 8 is known to mean relative.
    if (Has(countTag) && (machine_ == 62 || machine_ == 3)) {
      const std::uint64_t entry = (rela ? 3 : 2) * word_;
      // The claimed count is cut to the entries that exist, so a larger claim does not lead past
      // the tables.
      for (std::uint64_t i = 0; i < std::min(Value(countTag), count); ++i) {
        const std::uint64_t info = Word(first + i * entry + word_, "relocation");
        if ((is64_ ? info & 0xffffffff : info & 0xff) != 8)
          f_.Fail(TagName(countTag) + " " + std::to_string(Value(countTag)) + " counts relocation " +
                  std::to_string(i) + ", which is not relative");
      }
    }
  }

  // Version needs and definitions as the loader walks them, and the version
  // index of every symbol a relocation names.
  void Versions() {
    // The greatest version index that a need or a definition assigns; the symbols' own indexes are
    // held against it at the end.
    std::uint64_t highest = 0;
    // Each record walked costs a step of one budget for all the chains, as
    // no file holds more records than it has bytes for: needs that all share
    // one long chain of versions would otherwise take time as the square of
    // the file.
    std::uint64_t steps = f_.size() / 8 + 1;
    // A file of 800 bytes has a budget of 101 records, and the 102nd throws. Taking the test
    // before each record is read bounds the nested loops together.
    const auto step = [&](const std::string& what) {
      if (steps-- == 0)
        f_.Fail(what + ": more version records than the file's " + std::to_string(f_.size()) + " bytes can hold");
    };
    if (Has(kDtVerneed)) {
      std::set<std::string> needed;  // looked up once per need, not compared with each
      for (const std::uint64_t n : needed_) needed.insert(StringAt(n));
      std::uint64_t address = Value(kDtVerneed);
      // Records are linked by byte distances from one to the next, and 0 ends the list. The
      // distances are unsigned, so the walk goes forward.
      for (std::uint64_t n = 0;; ++n) {
        const std::string what = "version need " + std::to_string(n);
        step(what);
        const std::uint64_t e = Mapped(address, 16, what);
        if (f_.U16(e, what) != 1) break;  // the loader says so in its own words
        const std::uint32_t file = f_.U32(e + 4, what);
        String(file, what + "'s library");
        // Both strings have been checked by now, as StringAt requires: the needed names in Strings
        // and this one just above.
        if (!needed.contains(StringAt(file)))
          f_.Fail(what + " names " + StringAt(file) + ", which is no DT_NEEDED library");
        // The distance is counted from the start of the need record, not from the string or
        // version tables.
        std::uint64_t aux = address + f_.U32(e + 8, what);
        for (std::uint64_t k = 0;; ++k) {
          step(what + "'s version " + std::to_string(k));
          const std::uint64_t a = Mapped(aux, 16, what + "'s version " + std::to_string(k));
          // The top bit is a flag and not part of the index: 0x8003 counts as 3.
          highest = std::max<std::uint64_t>(highest, f_.U16(a + 6, what) & 0x7fff);
          String(f_.U32(a + 8, what), what + "'s version name");
          const std::uint32_t next = f_.U32(a + 12, what);
          if (next == 0) break;
          aux += next;
        }
        const std::uint32_t next = f_.U32(e + 12, what);
        if (next == 0) break;
        address += next;
      }
    }
    if (Has(kDtVerdef)) {
      std::uint64_t address = Value(kDtVerdef);
      for (std::uint64_t n = 0;; ++n) {
        const std::string what = "version definition " + std::to_string(n);
        step(what);
        const std::uint64_t e = Mapped(address, 20, what);
        if (f_.U16(e, what) != 1) break;
        // A definition carries its own index, in the same number space as the needs, so both feed
        // one maximum.
        highest = std::max<std::uint64_t>(highest, f_.U16(e + 4, what) & 0x7fff);
        // The first name attached to a definition is its own, and that is the one checked.
        const std::uint64_t aux = Mapped(address + f_.U32(e + 12, what), 8, what + "'s name");
        String(f_.U32(aux, what), what + "'s name");
        const std::uint32_t next = f_.U32(e + 16, what);
        if (next == 0) break;
        address += next;
      }
    }
    if (!Has(kDtVersym)) return;
    // A version table gives each symbol an index, which means nothing if no version is defined or
    // needed.
    if (highest == 0) f_.Fail("DT_VERSYM without DT_VERNEED or DT_VERDEF");
    for (const std::uint64_t symbol : versioned_) {
      // The table has 2 bytes for each symbol: the entry of symbol 7 lies 14 bytes in.
      const std::uint64_t v = Mapped(Value(kDtVersym) + 2 * symbol, 2, "DT_VERSYM of symbol " + std::to_string(symbol));
      const std::uint64_t index = f_.U16(v, "DT_VERSYM") & 0x7fff;
      if (index > highest)
        f_.Fail("symbol " + std::to_string(symbol) + " has version " + std::to_string(index) + ", beyond the " +
                std::to_string(highest) + " defined or needed");
    }
  }

  // The offset is in the file, as returned by Mapped, not an address.
  struct StringTable {
    std::uint64_t offset = 0, size = 0;
  };

  const Bytes& f_;
  bool is64_;
  // Bytes in an address, 8 or 4. Entry sizes and array strides are computed from it.
  std::uint64_t word_;
  std::uint16_t machine_;
  const std::vector<ElfSegment>& segments_;
  // Last value of each tag; filled by ReadEntries and read through Has and Value.
  std::map<std::uint64_t, std::uint64_t> tags_;
  std::vector<std::uint64_t> needed_;
  StringTable strings_;
  // symbols_ is the count vouched for by a hash table, 0 without one. Relocations may still name
  // symbols beyond it.
  std::uint64_t symbols_ = 0, symbolSize_ = 0;
  std::vector<std::uint64_t> versioned_;  // symbols relocations name
  std::map<std::uint64_t, std::uint64_t> relativeWrites_;  // where RELA relative relocations write what
  std::set<std::uint64_t> symbolWrites_;                   // where other relocations write
};

// Describes a little-endian ELF file. Segments show what would be mapped at load time, while the
// names reported as exports and imports come from the sections.
class ElfReader {
 public:
  ElfReader(const Bytes& file, bool is64) : f_(file), is64_(is64) {}

  // Both header tables must be read before the shared-object checks, which compare them. Those
  // checks come before names are copied, so a refused file throws before its exports are listed.
  void Read(LibraryImage& image) {
    f_.Need(0, is64_ ? 64 : 52, "ELF header");
    const std::uint16_t type = f_.U16(16, "ELF header");
    image.machineCode = f_.U16(18, "ELF header");
    image.machine = MachineName(image.machineCode, true);
    ReadSegments();
    ReadSections();
    // Type 3 is the one for shared objects and position-independent executables; other types skip
    // the checks of what the loader would do.
    if (type == 3) {
      SectionsWhereTheSegmentsMapThem();
      ElfDynamic(f_, is64_, image.machineCode, segments_).Check();
    }

    bool pie = false;
    // A later dynamic symbol table would replace the exports of an earlier one, while imports are
    // appended. Whether the file is an executable is known only after this loop, so isLibrary and
    // kind are set below it.
    for (const ElfSection& s : sections_) {
      if (s.type == kShtDynsym) image.exports = Exports(s);
      if (s.type == kShtDynamic) Dynamic(s, image.imports, pie);
    }
    // A position-independent executable is ET_DYN too, but no library.
    image.isLibrary = type == 3 && !pie;
    image.kind = TypeName(type, pie);
  }

  // Static so that ReadElf can name a big-endian file without constructing a reader. The flag
  // matters for type 3 alone.
  static std::string TypeName(std::uint16_t type, bool pie) {
    switch (type) {
      case 1:
        return "relocatable object";
      case 2:
        return "executable";
      case 3:
        return pie ? "executable" : "shared object";
      case 4:
        return "core file";
      default:
        return "file of type " + Hex(type);
    }
  }

 private:
  std::uint64_t Word(std::uint64_t offset, const std::string& what) const {
    return is64_ ? f_.U64(offset, what) : f_.U32(offset, what);
  }

  // The loader maps every loadable segment's bytes: a truncated file lacks
  // some, and touching them would end the process.
  void ReadSegments() {
    const std::uint64_t offset = Word(is64_ ? 32 : 28, "ELF header");
    const std::uint16_t entrySize = f_.U16(is64_ ? 54 : 42, "ELF header");
    const std::uint16_t count = f_.U16(is64_ ? 56 : 44, "ELF header");
    // A file without program headers, such as a relocatable object, is accepted and leaves
    // segments_ empty.
    if (offset == 0 || count == 0) return;
    const std::uint16_t expected = is64_ ? 56 : 32;
    if (entrySize != expected)
      f_.Fail("program header size " + std::to_string(entrySize) + ", expected " + std::to_string(expected));
    f_.Need(offset, std::uint64_t{count} * entrySize, "program headers");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t h = offset + i * entrySize;
      const std::string what = "segment " + std::to_string(i);
      ElfSegment s;
      s.type = f_.U32(h, what);
      // The flags come second in the 64-bit layout and near the end in the 32-bit one, so the
      // offsets of the following fields differ by more than their widths.
      s.flags = f_.U32(h + (is64_ ? 4 : 24), what);
      s.offset = Word(h + (is64_ ? 8 : 4), what);
      s.address = Word(h + (is64_ ? 16 : 8), what);
      s.fileSize = Word(h + (is64_ ? 32 : 16), what);
      s.memorySize = Word(h + (is64_ ? 40 : 20), what);
      // ElfDynamic::Mapped relies on this: an offset inside a loadable segment's file bytes is
      // then inside the file.
      if (s.type == kPtLoad) f_.Need(s.offset, s.fileSize, what + "'s data");
      segments_.push_back(s);
    }
  }

  // A segment that maps a section's address from other bytes of the file than
  // the section's own would run or read what the linker never put there.
  void SectionsWhereTheSegmentsMapThem() const {
    constexpr std::uint64_t kShfAlloc = 2;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      const ElfSection& c = sections_[i];
      // Leaves out sections that are not loaded, have no bytes in the file or are empty, as their
      // offset says nothing about what gets mapped.
      if (!(c.flags & kShfAlloc) || c.type == kShtNobits || c.type == kShtNull || c.size == 0) continue;
      // A segment stored at offset 0x1000 for address 0x2000 maps address 0x2100 from 0x1100, so a
      // section at that address must have offset 0x1100.
      for (const ElfSegment& s : segments_)
        if (s.type == kPtLoad && c.address >= s.address && c.address - s.address < s.fileSize &&
            s.offset + (c.address - s.address) != c.offset)
          f_.Fail("segment at address " + Hex(s.address) + " maps section " + std::to_string(i) + " (address " +
                  Hex(c.address) + ") from offset " + Hex(s.offset + (c.address - s.address)) + ", not from its own " +
                  Hex(c.offset));
    }
  }

  void ReadSections() {
    const std::uint64_t offset = Word(is64_ ? 40 : 32, "ELF header");
    const std::uint16_t entrySize = f_.U16(is64_ ? 58 : 46, "ELF header");
    std::uint64_t count = f_.U16(is64_ ? 60 : 48, "ELF header");
    // Section headers are not needed for loading, so a file may lack them; it then reports no
    // exports or imports.
    if (offset == 0) return;
    const std::uint16_t expected = is64_ ? 64 : 40;
    if (entrySize != expected)
      f_.Fail("section header size " + std::to_string(entrySize) + ", expected " +
              std::to_string(expected));
    // With 0xff00 sections or more, the count is in section 0's sh_size.
    if (count == 0) count = Word(offset + (is64_ ? 32 : 20), "section header 0");
    f_.Need(offset, count * entrySize, "section headers");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t h = offset + i * entrySize;
      const std::string what = "section header " + std::to_string(i);
      ElfSection s;
      s.type = f_.U32(h + 4, what);
      s.offset = Word(h + (is64_ ? 24 : 16), what);
      s.size = Word(h + (is64_ ? 32 : 20), what);
      s.link = f_.U32(h + (is64_ ? 40 : 24), what);
      s.entrySize = Word(h + (is64_ ? 56 : 36), what);
      s.flags = Word(h + 8, what);
      s.address = Word(h + (is64_ ? 16 : 12), what);
      // A NOBITS section such as .bss takes no room in the file, so its size may rightly exceed
      // what the file holds.
      if (s.type != kShtNobits && s.type != kShtNull)
        f_.Need(s.offset, s.size, "section " + std::to_string(i) + "'s data");
      sections_.push_back(s);
    }
  }

  // The section's bytes must be in the file; returns its string table.
  const ElfSection& Contents(const ElfSection& s, const std::string& what) const {
    f_.Need(s.offset, s.size, what);
    // The link is an index into the section list and is checked before use. The reference returned
    // stays valid because sections_ no longer grows after ReadSections.
    if (s.link >= sections_.size())
      f_.Fail(what + " names string table section " + std::to_string(s.link) + " of " +
              std::to_string(sections_.size()));
    const ElfSection& strings = sections_[s.link];
    f_.Need(strings.offset, strings.size, what + " string table");
    return strings;
  }

  std::string String(const ElfSection& strings, std::uint64_t index,
                     const std::string& what) const {
    if (index >= strings.size)
      f_.Fail(what + " at string " + Hex(index) + " lies outside its string table (" +
              std::to_string(strings.size) + " bytes)");
    // The string must end within its own table, not merely within the file. Its bytes count toward
    // the name total in Bytes.
    return f_.CString(strings.offset + index, strings.offset + strings.size, what);
  }

  // Defined GLOBAL or WEAK functions and objects that other modules can see.
  std::vector<std::string> Exports(const ElfSection& dynsym) const {
    const ElfSection& strings = Contents(dynsym, ".dynsym");
    const std::uint64_t size = is64_ ? 24 : 16;
    // An entry size of 0 is tolerated, because the loop steps by the size that the class
    // prescribes.
    if (dynsym.entrySize != 0 && dynsym.entrySize != size)
      f_.Fail(".dynsym entry size " + std::to_string(dynsym.entrySize) + ", expected " +
              std::to_string(size));
    std::vector<std::string> names;
    for (std::uint64_t e = dynsym.offset; e + size <= dynsym.offset + dynsym.size; e += size) {
      const std::uint8_t info = f_.U8(e + (is64_ ? 4 : 12), ".dynsym");
      const std::uint8_t visibility = f_.U8(e + (is64_ ? 5 : 13), ".dynsym") & 3;
      const std::uint16_t sectionIndex = f_.U16(e + (is64_ ? 6 : 14), ".dynsym");
      // Binding and type share a byte: 0x12 is binding 1, global, and type 2, a function. Binding
      // 2 is weak.
      const unsigned bind = info >> 4, type = info & 15;
      const bool global = bind == 1 || bind == 2;
      const bool code = type == 1 || type == 2 || type == 10;   // OBJECT, FUNC, GNU_IFUNC
      const bool visible = visibility == 0 || visibility == 3;  // DEFAULT, PROTECTED
      // Undefined (0) are imports; absolute ones (0xfff1) name symbol versions.
      const bool defined = sectionIndex != 0 && sectionIndex != 0xfff1;
      if (global && code && visible && defined)
        names.push_back(String(strings, f_.U32(e, ".dynsym"), "symbol name"));
    }
    return names;
  }

  // Reads the dynamic section by its section header, so it works for executables as well, which
  // ElfDynamic does not see. It appends to needed and only ever sets pie, never clears it.
  void Dynamic(const ElfSection& dynamic, std::vector<std::string>& needed, bool& pie) const {
    const ElfSection& strings = Contents(dynamic, ".dynamic");
    const std::uint64_t size = is64_ ? 16 : 8;
    for (std::uint64_t e = dynamic.offset; e + size <= dynamic.offset + dynamic.size; e += size) {
      const std::uint64_t tag = Word(e, ".dynamic");
      const std::uint64_t value = Word(e + size / 2, ".dynamic");
      // Tag 0 ends the list; entries after it are padding.
      if (tag == 0) break;
      if (tag == kDtNeeded) needed.push_back(String(strings, value, "DT_NEEDED name"));
      if (tag == kDtFlags1 && (value & kDf1Pie)) pie = true;
    }
  }

  const Bytes& f_;
  bool is64_;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
};

LibraryImage ReadElf(const Bytes& f) {
  LibraryImage image;
  // Twenty bytes reach through the machine field at 18, enough for all that is read here in either
  // byte order. ElfReader asks for the full header.
  f.Need(0, 20, "ELF header");
  const std::uint8_t elfClass = f.U8(4, "ELF header"), encoding = f.U8(5, "ELF header");
  if (elfClass != 1 && elfClass != 2) f.Fail("unknown ELF class " + std::to_string(elfClass));
  image.format = elfClass == 2 ? ImageFormat::Elf64 : ImageFormat::Elf32;
  if (encoding == 2) {
    // Only the header, enough to say what the file is.
    image.bigEndian = true;
    image.machineCode = f.U16BigEndian(18, "ELF header");
    image.machine = MachineName(image.machineCode, true);
    const std::uint16_t type = f.U16BigEndian(16, "ELF header");
    // Without the dynamic section a position-independent executable cannot be told apart, so type
    // 3 counts as a library here.
    image.isLibrary = type == 3;
    image.kind = ElfReader::TypeName(type, false);
    return image;
  }
  if (encoding != 1) f.Fail("unknown ELF data encoding " + std::to_string(encoding));
  ElfReader(f, elfClass == 2).Read(image);
  return image;
}

}  // namespace

// Gives one line for messages, such as "PE32+ x86-64 DLL". For an unknown format it returns before
// using machine and kind, which have not been filled in then.
std::string LibraryImage::Describe() const {
  std::string text;
  switch (format) {
    case ImageFormat::Unknown:
      return "not a PE or ELF file";
    case ImageFormat::Elf32:
      text = "ELF32 ";
      break;
    case ImageFormat::Elf64:
      text = "ELF64 ";
      break;
    case ImageFormat::Pe32:
      text = "PE32 ";
      break;
    case ImageFormat::Pe32Plus:
      text = "PE32+ ";
      break;
  }
  if (bigEndian)
    return text + "big-endian " + machine + " " + kind +
           " (big-endian ELF is not supported: exports and imports not read)";
  return text + machine + " " + kind;
}

LibraryImage ReadLibraryImage(const std::string& path) {
  const WholeFile file = ReadWholeFile(path, kMaxLibraryBytes, "a plug-in library");
  // Turns a failure to read the file into the same exception type as a malformed image, so callers
  // handle one kind.
  if (!file.error.empty()) throw ImageError(path + ": " + file.error);
  // The parser borrows the bytes of the local file object, which lives until the result has been
  // built; the names in the image are copies.
  return ParseLibraryImage({reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()}, path);
}

// The name is used only in error messages, so the bytes need not come from a file on disk.
LibraryImage ParseLibraryImage(std::span<const std::uint8_t> bytes, const std::string& name) {
  const Bytes file(name, bytes);
  constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
  // Matches does not throw on short input, so an empty or tiny file falls through to the default
  // image instead of an error. Once a signature matches, a damaged structure does throw.
  if (file.Matches(0, kElfMagic, 4)) return ReadElf(file);
  if (file.Matches(0, "MZ", 2)) return PeReader(file).Read();
  return {};
}

}  // namespace host
