// simhost's standard output, buffered by simhost itself rather than by the
// C library, so that a write that fails is noticed. In simhost's child it
// is the channel to simhost instead (ToChannel).
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace output {

void Write(std::string_view text);

template <class... A>
void Print(fmt::format_string<A...> format, A&&... args) {
  Write(fmt::format(format, std::forward<A>(args)...));
}

// Writes what is buffered; false once any write has failed.
bool Flush();
// Whether a write has failed: the reader is gone or the disk is full.
bool Failed();
// Why the first write that failed did ("No space left on device").
std::string Failure();
// A command that has told the failure in its own words: no second line for it.
void FailureTold();
bool WasFailureTold();
// "simhost: MESSAGE" on standard error, after what is buffered.
void Error(const std::string& message);

// In simhost's child: from now on the output and the error lines are
// messages on the channel to simhost (child_channel.h), sent as they come.
void ToChannel();

// One per platform: writes all of it to standard output or sets why not.
bool WriteAll(const char* data, std::size_t size, std::string* why);
// Whether standard error is a terminal a person watches.
bool ErrorIsTerminal();

}  // namespace output
