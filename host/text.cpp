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

std::string WordText(std::uintptr_t word) {
  char digits[2 * sizeof word];
  for (std::size_t i = 0; i < sizeof digits; ++i) digits[i] = "0123456789abcdef"[(word >> (4 * (sizeof digits - 1 - i))) & 15];
  return "0x" + std::string(digits, sizeof digits);
}

namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at text[i],
// or 0 if there is none: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// The code point of a well-formed sequence of n bytes.
char32_t Decoded(std::string_view text, std::size_t i, std::size_t n) {
  char32_t c = static_cast<unsigned char>(text[i]) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return c;
}

// Characters that are valid but move or break what a reader sees: C1
// controls, the line and paragraph separators, and the bidi controls, one of
// which reverses the text after it.
bool IsInvisibleControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Escape(std::string_view text, bool quote) {
  static const char digits[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      if (const std::size_t n = Utf8Length(text, i)) {
        if (const char32_t c = Decoded(text, i, n); IsInvisibleControl(c)) {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += lower[(c >> shift) & 15];
        } else {
          out.append(text.substr(i, n));
        }
        i += n;
        continue;
      }
    }
    if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      if (quote && (b == '\\' || b == '"')) out += '\\';
      out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string EscapedText(std::string_view text) { return Escape(text, false); }

std::string QuotedText(std::string_view text) { return "\"" + Escape(text, true) + "\""; }

}  // namespace host
