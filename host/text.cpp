// Text forms of what the host sees, shared by the log and the tools.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"

namespace simhost {

std::string CodeText(FourCC code) {
  const auto u = static_cast<std::uint32_t>(code);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((u >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", u);
      return hex;
    }
    text += c;
  }
  return text;
}

std::string RealText(double value) {
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string FloatText(float value) {
  char text[40];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

std::string QuotedText(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

const char* CallbackName(int slot) {
  switch (slot) {
    case 4: return "MessageCallback";
    case 6: return "UpdateCallback";
    case 17: return "KeyCallback";
    case 24: return "CameraCallback";
    case 25: return "QueryCallback";
    default: return nullptr;
  }
}

std::string Variable::Text() const {
  return isInteger ? std::to_string(integer) : RealText(real);
}

std::string ServiceCall::Text() const {
  if (service == "trap") return "service slot " + std::to_string(slot) + " called";
  std::string text = service + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
  return text + ")";
}

}  // namespace simhost
