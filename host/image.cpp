#include "image.h"

#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace host {
namespace {

std::string Hex(std::uint64_t value) { return fmt::format("{:#x}", value); }

// The whole file, and little-endian reads that never leave it: each read
// first checks its range and throws naming the file and the structure.
class Bytes {
 public:
  Bytes(std::string path, std::vector<std::uint8_t> data)
      : path_(std::move(path)), data_(std::move(data)) {}

  std::uint64_t size() const { return data_.size(); }

  [[noreturn]] void Fail(const std::string& what) const { throw ImageError(path_ + ": " + what); }

  void Need(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
    if (offset > size() || length > size() - offset)
      Fail(what + " (" + std::to_string(length) + " bytes at offset " + Hex(offset) +
           ") runs past the end of the file (" + std::to_string(size()) + " bytes)");
  }

  std::uint64_t Le(std::uint64_t offset, unsigned width, const std::string& what) const {
    Need(offset, width, what);
    std::uint64_t value = 0;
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

  bool Matches(std::uint64_t offset, const char* text, std::size_t length) const {
    return offset <= size() && length <= size() - offset &&
           std::memcmp(data_.data() + offset, text, length) == 0;
  }

  // The NUL-terminated string at offset; the NUL must come before end.
  std::string CString(std::uint64_t offset, std::uint64_t end, const std::string& what) const {
    if (end > size()) end = size();
    if (offset >= end) Fail(what + " at offset " + Hex(offset) + " lies outside the file");
    const auto* begin = data_.data() + offset;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, end - offset));
    if (!nul) Fail(what + " at offset " + Hex(offset) + " is not NUL-terminated");
    return std::string(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(nul));
  }

 private:
  std::string path_;
  std::vector<std::uint8_t> data_;
};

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
  for (const Name& n : elf ? std::span<const Name>(elfNames) : std::span<const Name>(coff))
    if (n.code == code) return n.name;
  return "machine " + Hex(code);
}

// ---------------------------------------------------------------- PE

struct PeSection {
  std::uint32_t address, virtualSize, rawOffset, rawSize;
};

class PeReader {
 public:
  explicit PeReader(const Bytes& file) : f_(file) {}

  LibraryImage Read() {
    LibraryImage image;
    const std::uint32_t peOffset = f_.U32(0x3c, "DOS header");
    if (peOffset > f_.size() || f_.size() - peOffset < 4)
      f_.Fail("e_lfanew " + Hex(peOffset) + " points past the end of the file (" +
              std::to_string(f_.size()) + " bytes)");
    if (!f_.Matches(peOffset, "PE\0\0", 4)) return image;  // an MZ program of another kind

    const std::uint64_t coff = std::uint64_t{peOffset} + 4;
    f_.Need(coff, 20, "COFF header");
    image.machineCode = f_.U16(coff, "COFF header");
    const std::uint16_t sectionCount = f_.U16(coff + 2, "COFF header");
    const std::uint16_t optionalSize = f_.U16(coff + 16, "COFF header");
    const std::uint16_t characteristics = f_.U16(coff + 18, "COFF header");

    const std::uint64_t optional = coff + 20;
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
    if (optionalSize < countAt + 4)
      f_.Fail("optional header of " + std::to_string(optionalSize) + " bytes is too short");
    const std::uint32_t directories = f_.U32(optional + countAt, "optional header");
    if (directories > (optionalSize - countAt - 4) / 8)
      f_.Fail("optional header claims " + std::to_string(directories) +
              " data directories but has room for " +
              std::to_string((optionalSize - countAt - 4) / 8));
    headersSize_ = f_.U32(optional + 60, "optional header");

    const std::uint64_t table = optional + optionalSize;
    f_.Need(table, std::uint64_t{sectionCount} * 40, "section table");
    for (std::uint64_t s = table; s < table + std::uint64_t{sectionCount} * 40; s += 40)
      sections_.push_back({f_.U32(s + 12, "section table"), f_.U32(s + 8, "section table"),
                           f_.U32(s + 20, "section table"), f_.U32(s + 16, "section table")});
    // The loader maps every section's bytes: a truncated file lacks some.
    for (std::size_t i = 0; i < sections_.size(); ++i)
      if (sections_[i].rawSize)
        f_.Need(sections_[i].rawOffset, sections_[i].rawSize, "section " + std::to_string(i + 1) + "'s data");

    image.isLibrary = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
    image.kind = image.isLibrary ? "DLL" : "executable";
    image.machine = MachineName(image.machineCode, false);

    const auto directory = [&](std::uint32_t index) {
      return index < directories ? f_.U32(optional + countAt + 4 + 8 * index, "data directory") : 0;
    };
    if (const std::uint32_t rva = directory(0)) image.exports = Exports(rva);
    if (const std::uint32_t rva = directory(1)) image.imports = Imports(rva);
    image.entryPoint = f_.U32(optional + 16, "optional header");
    const bool plus = image.format == ImageFormat::Pe32Plus;
    const std::uint64_t imageBase = plus ? f_.U64(optional + 24, "optional header") : f_.U32(optional + 28, "optional header");
    if (const std::uint32_t rva = directory(9)) image.tlsCallbacks = TlsCallbacks(rva, imageBase, plus ? 8 : 4);
    return image;
  }

 private:
  // Where an RVA's bytes are in the file: through the section that maps it,
  // or the headers, which map at RVA 0.
  std::uint64_t Offset(std::uint32_t rva, const std::string& what) const {
    for (const PeSection& s : sections_) {
      const std::uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
      if (rva < s.address || rva - s.address >= span) continue;
      if (rva - s.address >= s.rawSize)
        f_.Fail(what + " at RVA " + Hex(rva) +
                " lies in its section's zero-filled tail, not in the file");
      return std::uint64_t{s.rawOffset} + (rva - s.address);
    }
    if (rva < headersSize_) return rva;
    f_.Fail(what + " at RVA " + Hex(rva) + " lies outside every section");
  }

  std::string String(std::uint32_t rva, const std::string& what) const {
    return f_.CString(Offset(rva, what), f_.size(), what);
  }

  std::vector<std::string> Exports(std::uint32_t rva) const {
    const std::uint64_t dir = Offset(rva, "export directory");
    f_.Need(dir, 40, "export directory");
    const std::uint32_t count = f_.U32(dir + 24, "export directory");
    std::vector<std::string> names;
    if (count == 0) return names;
    const std::uint64_t table = Offset(f_.U32(dir + 32, "export directory"), "export name table");
    f_.Need(table, std::uint64_t{count} * 4, "export name table");
    for (std::uint32_t i = 0; i < count; ++i)
      names.push_back(String(f_.U32(table + 4 * i, "export name table"), "export name"));
    return names;
  }

  // The TLS directory's AddressOfCallBacks: the virtual address of a list of
  // virtual addresses that ends with 0.
  std::vector<std::uint32_t> TlsCallbacks(std::uint32_t rva, std::uint64_t imageBase, unsigned width) const {
    const std::uint64_t dir = Offset(rva, "TLS directory");
    const std::uint64_t list = f_.Le(dir + 3 * width, width, "TLS directory");
    std::vector<std::uint32_t> rvas;
    const auto toRva = [&](std::uint64_t va, const std::string& what) {
      if (va < imageBase || va - imageBase > 0xFFFFFFFFu) f_.Fail(what + " " + Hex(va) + " lies outside the image");
      return static_cast<std::uint32_t>(va - imageBase);
    };
    if (list == 0) return rvas;
    for (std::uint64_t at = Offset(toRva(list, "TLS callback list"), "TLS callback list");; at += width) {
      const std::uint64_t va = f_.Le(at, width, "TLS callback list");
      if (va == 0) return rvas;
      rvas.push_back(toRva(va, "TLS callback"));
    }
  }

  // Import descriptors of 20 bytes up to the first without a name.
  std::vector<std::string> Imports(std::uint32_t rva) const {
    std::vector<std::string> names;
    for (std::uint64_t d = Offset(rva, "import directory");; d += 20) {
      f_.Need(d, 20, "import descriptor");
      const std::uint32_t name = f_.U32(d + 12, "import descriptor");
      if (name == 0) return names;
      names.push_back(String(name, "imported DLL name"));
    }
  }

  const Bytes& f_;
  std::vector<PeSection> sections_;
  std::uint32_t headersSize_ = 0;
};

// ---------------------------------------------------------------- ELF

constexpr std::uint32_t kShtNull = 0, kShtDynamic = 6, kShtNobits = 8, kShtDynsym = 11, kPtLoad = 1;
constexpr std::uint64_t kDtNeeded = 1, kDtFlags1 = 0x6ffffffb, kDf1Pie = 0x08000000;

struct ElfSection {
  std::uint32_t type, link;
  std::uint64_t offset, size, entrySize;
};

class ElfReader {
 public:
  ElfReader(const Bytes& file, bool is64) : f_(file), is64_(is64) {}

  void Read(LibraryImage& image) {
    f_.Need(0, is64_ ? 64 : 52, "ELF header");
    const std::uint16_t type = f_.U16(16, "ELF header");
    image.machineCode = f_.U16(18, "ELF header");
    image.machine = MachineName(image.machineCode, true);
    ReadSegments();
    ReadSections();

    bool pie = false;
    for (const ElfSection& s : sections_) {
      if (s.type == kShtDynsym) image.exports = Exports(s);
      if (s.type == kShtDynamic) Dynamic(s, image.imports, pie);
    }
    // A position-independent executable is ET_DYN too, but no library.
    image.isLibrary = type == 3 && !pie;
    image.kind = TypeName(type, pie);
  }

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
    if (offset == 0 || count == 0) return;
    const std::uint16_t expected = is64_ ? 56 : 32;
    if (entrySize != expected)
      f_.Fail("program header size " + std::to_string(entrySize) + ", expected " + std::to_string(expected));
    f_.Need(offset, std::uint64_t{count} * entrySize, "program headers");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t h = offset + i * entrySize;
      const std::string what = "segment " + std::to_string(i);
      if (f_.U32(h, what) != kPtLoad) continue;
      f_.Need(Word(h + (is64_ ? 8 : 4), what), Word(h + (is64_ ? 32 : 16), what), what + "'s data");
    }
  }

  void ReadSections() {
    const std::uint64_t offset = Word(is64_ ? 40 : 32, "ELF header");
    const std::uint16_t entrySize = f_.U16(is64_ ? 58 : 46, "ELF header");
    std::uint64_t count = f_.U16(is64_ ? 60 : 48, "ELF header");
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
      if (s.type != kShtNobits && s.type != kShtNull)
        f_.Need(s.offset, s.size, "section " + std::to_string(i) + "'s data");
      sections_.push_back(s);
    }
  }

  // The section's bytes must be in the file; returns its string table.
  const ElfSection& Contents(const ElfSection& s, const std::string& what) const {
    f_.Need(s.offset, s.size, what);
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
    return f_.CString(strings.offset + index, strings.offset + strings.size, what);
  }

  // Defined GLOBAL or WEAK functions and objects that other modules can see.
  std::vector<std::string> Exports(const ElfSection& dynsym) const {
    const ElfSection& strings = Contents(dynsym, ".dynsym");
    const std::uint64_t size = is64_ ? 24 : 16;
    if (dynsym.entrySize != 0 && dynsym.entrySize != size)
      f_.Fail(".dynsym entry size " + std::to_string(dynsym.entrySize) + ", expected " +
              std::to_string(size));
    std::vector<std::string> names;
    for (std::uint64_t e = dynsym.offset; e + size <= dynsym.offset + dynsym.size; e += size) {
      const std::uint8_t info = f_.U8(e + (is64_ ? 4 : 12), ".dynsym");
      const std::uint8_t visibility = f_.U8(e + (is64_ ? 5 : 13), ".dynsym") & 3;
      const std::uint16_t sectionIndex = f_.U16(e + (is64_ ? 6 : 14), ".dynsym");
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

  void Dynamic(const ElfSection& dynamic, std::vector<std::string>& needed, bool& pie) const {
    const ElfSection& strings = Contents(dynamic, ".dynamic");
    const std::uint64_t size = is64_ ? 16 : 8;
    for (std::uint64_t e = dynamic.offset; e + size <= dynamic.offset + dynamic.size; e += size) {
      const std::uint64_t tag = Word(e, ".dynamic");
      const std::uint64_t value = Word(e + size / 2, ".dynamic");
      if (tag == 0) break;
      if (tag == kDtNeeded) needed.push_back(String(strings, value, "DT_NEEDED name"));
      if (tag == kDtFlags1 && (value & kDf1Pie)) pie = true;
    }
  }

  const Bytes& f_;
  bool is64_;
  std::vector<ElfSection> sections_;
};

LibraryImage ReadElf(const Bytes& f) {
  LibraryImage image;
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
    image.isLibrary = type == 3;
    image.kind = ElfReader::TypeName(type, false);
    return image;
  }
  if (encoding != 1) f.Fail("unknown ELF data encoding " + std::to_string(encoding));
  ElfReader(f, elfClass == 2).Read(image);
  return image;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) throw ImageError(path + ": cannot open: " + std::strerror(errno));
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    data.insert(data.end(), buffer, buffer + n);
  if (std::ferror(file.get())) throw ImageError(path + ": cannot read: " + std::strerror(errno));
  return data;
}

}  // namespace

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
  const Bytes file(path, ReadFile(path));
  constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
  if (file.Matches(0, kElfMagic, 4)) return ReadElf(file);
  if (file.Matches(0, "MZ", 2)) return PeReader(file).Read();
  return {};
}

}  // namespace host
