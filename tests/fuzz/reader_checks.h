// What the reader fuzz targets assert of every text the tool prints: one
// line of printable ASCII and well-formed UTF-8 with no character that
// would hide or move what a reader sees.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void Fail(const char* target, const std::string& what, std::string_view text) {
  std::fprintf(stderr, "%s: %s\n  text: ", target, what.c_str());
  for (const char c : text.substr(0, 400)) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Empty if `text` is safe to print; else why not, at which byte.
inline std::string Unsafe(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::string at = " at byte " + std::to_string(i);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return "a control byte" + at;
      ++i;
      continue;
    }
    // Decoded by hand, apart from the code under test.
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return "not UTF-8" + at;
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return "not UTF-8" + at;
      c = c << 6 | (t & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "an overlong or invalid form" + at;
    if ((c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
      return "a C1, separator or bidi control" + at;
    i += n;
  }
  return {};
}

inline void RequireSafe(const char* target, const std::string& what, std::string_view text) {
  if (const std::string why = Unsafe(text); !why.empty()) Fail(target, what + ": " + why, text);
}

}  // namespace fuzz
