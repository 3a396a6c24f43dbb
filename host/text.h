// Text forms of what the host sees, shared by the call log, the reports and
// the tools. Numbers come from std::to_chars, never from the C runtime's
// printf, so that every target prints the same text for the same bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fourcc.h"
#include "world.h"

namespace host {

// "intr" for a code whose four bytes are printable, else 0x-hex.
std::string CodeText(FourCC code);
// The shortest text that reads back as the same double, laid out as printf's
// %g would be at 15 digits (fixed from 1e-4 up to 1e15): "0.1", "2700",
// "1e+20", "0.30000000000000004", "nan", "-inf".
std::string RealText(double value);
// The same for a float, fixed up to 1e6: "0.75", "-0.28".
std::string FloatText(float value);
// A double to this many significant digits, as %g: SignificantText(0.4096, 6) is "0.4096".
std::string SignificantText(double value, int digits);
// A double with this many decimals, as %f: DecimalsText(1.05, 3) is "1.050".
std::string DecimalsText(double value, int decimals);
// A variable's value: an int32 or RealText.
std::string VariableText(const Variable& v);
// A machine word in hex, all its digits: "0x0012ff30" on the 32-bit host.
std::string WordText(std::uintptr_t word);
// Text from a plug-in or a file, safe to print on one line: control bytes,
// DEL and bytes that are not UTF-8 (overlong forms and surrogates included)
// become \xNN; C1 controls, U+2028, U+2029 and the bidi controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) become \u202e; all else,
// other languages' letters included, stays as it is.
std::string EscapedText(std::string_view text);
// EscapedText in double quotes, with " and \ escaped too, so that a quoted
// text reads back unambiguously: texts a plug-in shows are printed this way.
std::string QuotedText(std::string_view text);

}  // namespace host
