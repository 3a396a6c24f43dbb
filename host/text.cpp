#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace host {
namespace {

// Room for any double in any of the forms used here, 17 digits or 309.
constexpr std::size_t kRoom = 400;

template <class... Format>
std::string ToChars(auto value, Format... format) {
  char text[kRoom];
  const auto [end, ec] = std::to_chars(text, text + kRoom, value, format...);
  if (ec != std::errc()) return "?";
  return std::string(text, end);
}

// Shortest round-trip text of a finite value in %g's layout: scientific when
// the decimal exponent is below -4 or at least `fixedDigits` (or the digits
// needed, if more), fixed otherwise; no trailing zeros either way.
template <class T>
std::string ShortestText(T value, int fixedDigits) {
  if (!std::isfinite(value)) return ToChars(value);  // "nan", "-nan", "inf", "-inf"
  // The shortest digits, and their decimal exponent.
  const std::string scientific = ToChars(value, std::chars_format::scientific);
  const std::size_t e = scientific.find('e');
  int digits = 0;
  for (std::size_t i = 0; i < e; ++i) digits += scientific[i] >= '0' && scientific[i] <= '9';
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent < -4 || exponent >= std::max(fixedDigits, digits)) return scientific;
  return ToChars(value, std::chars_format::fixed, std::max(0, digits - 1 - exponent));
}

}  // namespace

std::string CodeText(FourCC code) {
  const auto u = static_cast<std::uint32_t>(code);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((u >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      static const char digits[] = "0123456789ABCDEF";
      std::string hex = "0x";
      for (int nibble = 28; nibble >= 0; nibble -= 4) hex += digits[(u >> nibble) & 0xF];
      return hex;
    }
    text += c;
  }
  return text;
}

std::string RealText(double value) { return ShortestText(value, 15); }
std::string FloatText(float value) { return ShortestText(value, 6); }

std::string SignificantText(double value, int digits) {
  return ToChars(value, std::chars_format::general, digits);
}

std::string DecimalsText(double value, int decimals) {
  return ToChars(value, std::chars_format::fixed, decimals);
}

std::string VariableText(const Variable& v) {
  return v.isInteger ? std::to_string(v.integer) : RealText(v.real);
}

std::string QuotedText(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace host
