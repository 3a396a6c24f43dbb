// simhost live: flies the plug-ins in real time, driven from a page in the
// browser, and keeps what the person did as a scenario. The flight thread
// (live_flight.h) paces the frames, which a child process flies through the
// plug-ins; the server (live_server.h) talks to the page; this thread
// starts both and ends them on Ctrl+C.
#include <chrono>
#include <thread>

#include "commands.h"
#include "exit_codes.h"
#include "input_checks.h"
#include "interrupt.h"
#include "live_feed.h"
#include "live_flight.h"
#include "live_server.h"
#include "output.h"
#include "text.h"

int LiveCommand(const LiveOptions& options) {
  std::string problem = RateProblem(options.rate);
  if (problem.empty()) problem = PluginsProblem(options.plugins);
  if (problem.empty() && options.record) problem = OutputProblem("--record", *options.record, "", options.plugins);
  if (!problem.empty()) {
    output::Error(problem + UsageHint("live"));
    return exit_code::kBadInput;
  }

  interrupt::Watch();
  live::Feed feed;
  live::FlightThread flight(options, feed);
  std::string why;
  int code = exit_code::kOk;
  if (!flight.Start(&why, &code)) {
    output::Error(why);
    return code;
  }
  live::Server server(flight, feed, live::NewToken());
  if (!server.Listen(options.port, &why)) {
    flight.End("the server could not start");
    flight.Join();
    output::Error(why + UsageHint("live"));
    return exit_code::kBadInput;
  }
  server.Start();

  std::string names;
  for (const std::string& p : options.plugins) names += (names.empty() ? "" : ", ") + host::EscapedText(host::LibraryName(p));
  output::Print("simhost live: {} at {} Hz{}{}\n", names, host::RealText(options.rate),
                options.model == host::Model::Engine ? ", with the stand-in's engine model" : "",
                options.paused ? ", paused before the first frame" : "");
  output::Print("  open {}\n", server.Url());
  output::Print("  Ctrl+C ends the flight{}\n",
                options.record ? " and the recording, " + host::EscapedText(*options.record) : std::string());
  output::Flush();

  // The flight may also end from the page or on a fault; the page stays
  // to be read and its recording downloaded until Ctrl+C.
  bool told = false;
  while (!interrupt::Requested()) {
    // The plug-ins' process ended without a word: the pages were told, and
    // simhost ends with the line that names the plug-in.
    if (flight.Crashed()) {
      flight.Join();
      feed.Close();
      server.Stop();
      for (const std::string& line : flight.Errors()) output::Error(line);
      return flight.ExitCode();
    }
    if (!told && flight.Ended()) {
      output::Print("simhost live: the flight is over; Ctrl+C ends simhost\n");
      output::Flush();
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  flight.End(std::string("stopped by ") + interrupt::Requested());
  flight.Join();
  feed.Close();
  server.Stop();
  output::Print("simhost live: {}\n", flight.Outcome());
  for (const std::string& line : flight.Errors()) output::Error(line);
  return flight.ExitCode();
}
