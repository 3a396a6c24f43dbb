/*
 * Carries out one request in the child process, and words for the parent how a child ended.
 * ChildCommand moves output onto the channel, hands the request to the command it names and sends
 * the exit code last. EndedLine joins the plug-in's name, StepText's place and either the guard's
 * last words or HowText's account of the ending.
 */
#ifndef SIMHOST_PAGES
#error "simhost/CMakeLists.txt sets SIMHOST_PAGES to 0 or 1"
#endif
#include "child.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "call_gate.h"
#include "host.h"
#include "child_channel.h"
#include "exit_codes.h"
#if SIMHOST_PAGES
#include "live_flight.h"
#endif
#include "output.h"
#include "platform.h"
#include "plugin_library.h"
#include "text.h"

// The order decides when several flags are set: a timeout outranks a crash, and the exit code
// counts only when no flag is.
std::string ChildEnd::HowText(std::chrono::seconds timeout) const {
  if (timedOut) return "no answer within " + std::to_string(timeout.count()) + " s";
  if (stopped) return "ended by simhost after it was asked to stop";
  if (brokenChannel) return "sent what is no message on its channel";
  if (crashed) return crash;
  return "exit code " + std::to_string(exitCode);
}

std::string StepText(const ChildEnd& end) {
  char time[64];
  std::snprintf(time, sizeof time, "%.3f", end.time);
  if (end.call == host::kLoadingCall) return host::kWin32 ? "in DllMain, while loading" : "while loading";
  if (end.call == host::kUnloadingCall) return host::kWin32 ? "in DllMain, while unloading" : "while unloading";
  if (end.call.empty() && end.hostGone) return host::kWin32 ? "in DllMain, as the process ended" : "as the process ended";
  if (end.call.empty()) return "between calls";
  const std::string call = host::EscapedText(end.call);
  // Frame 0 already counts as flight; only a negative frame means starting.
  if (end.frame < 0) return "in " + call + " while starting";
  return "in " + call + " at frame " + std::to_string(end.frame) + " (t = " + time + " s)";
}

std::string EndedLine(const ChildEnd& end, const std::vector<std::string>& plugins, std::chrono::seconds timeout,
                      const std::string& lastWords) {
  std::string whose;
  // One plug-in is named only when its index is in range and a call was under way.
  if (end.plugin >= 0 && end.plugin < static_cast<int>(plugins.size()) && !end.call.empty()) {
    whose = "plug-in " + host::EscapedText(host::LibraryName(plugins[end.plugin]));
  } else {
    // No call under way: one of the plug-ins' own threads, or its code as the process ended.
    for (const std::string& p : plugins) whose += (whose.empty() ? "" : ", ") + host::EscapedText(host::LibraryName(p));
    whose = plugins.size() == 1 ? "plug-in " + whose : "one of the plug-ins (" + whose + ")";
  }
  if (lastWords.empty())
    return whose + " ended the process " + StepText(end) + ", without a word to simhost: " + end.HowText(timeout);
  // The guard's words: what the plug-in did, and what it was.
  const std::size_t nul = std::min(lastWords.find('\0'), lastWords.size());
  // With "crashed", NUL, "SIGSEGV" the line ends in ": SIGSEGV". Without a NUL, min turns npos
  // into the length, so the whole text goes before the step.
  const std::string how = host::EscapedText(lastWords.substr(0, nul));
  const std::string what = nul < lastWords.size() ? host::EscapedText(lastWords.substr(nul + 1)) : "";
  return whose + " " + how + " " + StepText(end) + (nul < lastWords.size() ? ": " + what : "");
}

int ChildCommand(const std::string& handles, const std::string& request) {
  if (!channel::Open(handles)) {
    std::fprintf(stderr, "simhost: child: no channel to simhost\n");
    return exit_code::kToolFailed;
  }
  // Needs the open channel, since Page() refers to the page Open mapped.
  host::CallGate::MirrorTo(&channel::Page().marks);
  output::ToChannel();
  // The false turns parse errors into a discarded value, which is no object, so bad JSON ends as
  // an empty command and is reported below.
  const nlohmann::json j = nlohmann::json::parse(request, nullptr, false);
  const std::string command = j.is_object() && j.contains("command") && j["command"].is_string() ? j["command"] : "";
  // Stands unless a command returns its own code or a HostError sets kPluginFailed.
  int code = exit_code::kToolFailed;
  try {
    if (command == "info") code = InfoInChild(request);
    else if (command == "run") code = RunInChild(request);
    else if (command == "check") code = CheckInChild(request);
#if SIMHOST_PAGES
    else if (command == "live") code = live::LiveInChild(request);
#endif
    else output::Error("child: not a request: " + host::EscapedText(request));
  } catch (const host::HostError& e) {
    output::Error(e.what());
    code = exit_code::kPluginFailed;
  } catch (const std::bad_alloc&) {
    output::Error("out of memory");
  } catch (const std::exception& e) {
    output::Error(host::EscapedText(e.what()));
  }
  // Comes before Final, so that held output does not follow it.
  output::Flush();
  // Sent only here: after the command's last call into a plug-in.
  channel::Send(channel::Kind::Final, std::to_string(code));
  // Send may only queue the message; this writes the queue to the pipe.
  channel::Flush();
  return code;
}
