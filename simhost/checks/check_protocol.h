// What passes between `simhost check` and the child process that runs one
// check: the request, one JSON argument of `simhost child`, and the answer,
// one CheckAnswer message on the child's channel (child_channel.h). A
// plug-in that crashes the child answers with a CheckCrash message, written
// by the crash handler without allocating.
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

// A result as the CheckAnswer message's payload, and back; none for a
// payload that is no result.
std::string AnswerText(const CheckResult& result);
std::optional<CheckResult> ParseAnswer(const std::string& text);

// The crash guard's last words in a check's child: a CheckCrash message,
// the signal or exception and what the child was doing.
void SendCrashAnswer(const char* what);
