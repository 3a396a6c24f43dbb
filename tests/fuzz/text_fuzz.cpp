// The escaping of texts from plug-ins and files: whatever the bytes, the
// escaped text is safe to print, printable ASCII stays as it is, and a
// quoted text reads back as the bytes it was made from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader_checks.h"
#include "text.h"

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character of the Basic Multilingual Plane, all \u escapes name.
void Utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A quoted text read back: \", \\, \xNN (a byte) and \uXXXX (a character).
std::optional<std::string> Unquoted(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') return std::nullopt;
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    const std::size_t digits = body[i] == 'x' ? 2 : body[i] == 'u' ? 4 : 0;
    if (digits == 0) {
      if (body[i] != '"' && body[i] != '\\') return std::nullopt;
      out += body[i];
      continue;
    }
    char32_t value = 0;
    for (std::size_t k = 1; k <= digits; ++k) {
      if (i + k >= body.size() || Hex(body[i + k]) < 0) return std::nullopt;
      value = value << 4 | Hex(body[i + k]);
    }
    if (digits == 2)
      out += static_cast<char>(value);
    else
      Utf8(out, value);
    i += digits;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = host::EscapedText(text);
  fuzz::RequireSafe("text_fuzz", "EscapedText", escaped);
  const std::string quoted = host::QuotedText(text);
  fuzz::RequireSafe("text_fuzz", "QuotedText", quoted);
  if (Unquoted(quoted) != std::string(text)) fuzz::Fail("text_fuzz", "QuotedText does not read back", text);
  bool printable = true;
  for (const char c : text) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable && escaped != text) fuzz::Fail("text_fuzz", "printable ASCII changed", text);
  return 0;
}
