// What passes between `simhost check` and the child process that runs one
// check: the request, one JSON argument of `simhost check-one`, and the
// answer, one JSON line on the child's standard output. A plug-in that
// crashes the child answers in the same shape, written by the crash handler
// without allocating.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "checks/checks.h"

struct CheckRequest {
  std::string check;     // its name
  CheckOptions options;  // the seed chosen
};

std::string RequestText(const CheckRequest& request);
// Throws std::invalid_argument for text that is no request.
CheckRequest ParseRequest(const std::string& text);

struct CheckAnswer {
  std::string status;  // PASS, WARN, FAIL, or CRASH when the plug-in crashed the child
  std::string message;  // for CRASH, the signal or exception: "SIGSEGV"
  std::uint64_t seed = 0;
  std::optional<std::uint64_t> digest;  // of a run that the seed repeats
  std::string doing;                    // for CRASH, what the child was doing: "UpdateCallback, frame 25"
  std::string details;                  // CheckResult::details
};

// The answer as its line, without the newline.
std::string AnswerLine(const CheckAnswer& answer);
// The last answer in a child's standard output; none if it gave none.
std::optional<CheckAnswer> FindAnswer(const std::string& output);

// The child's crash answer: PrepareCrashAnswer before the check, with the
// seed; WriteCrashAnswer is the crash guard's last words.
void PrepareCrashAnswer(std::uint64_t seed);
void WriteCrashAnswer(const char* what);
