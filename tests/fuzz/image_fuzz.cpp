// The library image reader on arbitrary bytes (PE and ELF seeds): it never
// crashes or reads outside the bytes (AddressSanitizer, UBSan), an error is
// one line naming the input, and what it keeps stays in proportion to it.
#include <cstdint>
#include <string>

#include "image.h"
#include "reader_checks.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = "fuzz.bin";
  try {
    const host::LibraryImage image = host::ParseLibraryImage({data, size}, name);
    std::uint64_t names = 0;
    for (const auto* list : {&image.exports, &image.imports})
      for (const std::string& n : *list) {
        if (n.size() > host::kMaxNameBytes) fuzz::Fail("image_fuzz", "a name over the limit", n);
        names += n.size() + 1;
      }
    if (names > size) fuzz::Fail("image_fuzz", "names take more than the input", image.Describe());
    fuzz::RequireSafe("image_fuzz", "the description", image.Describe());
  } catch (const host::ImageError& e) {
    const std::string message = e.what();
    if (message.rfind(name + ": ", 0) != 0 || message.size() == name.size() + 2)
      fuzz::Fail("image_fuzz", "an error that does not name the input", message);
    // Names from the file may stand in it: printed, it is escaped.
    const std::string printed = host::EscapedText(message);
    fuzz::RequireSafe("image_fuzz", "the error as printed", printed);
    if (printed.size() > 4 * 2 * host::kMaxNameBytes + 400) fuzz::Fail("image_fuzz", "an error out of proportion", printed);
  }
  return 0;
}
