// The flight of simhost live: one thread loads and starts the plug-ins and
// then flies them frame by frame at the rate, exactly as `run` does, with
// the rows a person makes from the page. Nothing else ever calls a plug-in:
// the server's threads hand changes and controls over through a queue,
// which the flight thread drains as a frame begins.
//
// The rate is the simulated one: frame n is at n / rate seconds, as the
// recording says. Pausing, stepping and the speed change only how fast
// frames pass in real time.
//
// What the page is told (live_feed.h), one JSON object per message:
//   {"run"}              the run object of `run --json`, first
//   {"frame", "t", "events", "world", "recording", "applied", "facts", "fps"}
//                        a frame was flown: its events as `run --json` has
//                        them, the host's values where they changed, the
//                        recording's lines added ({"text"}, and {"header"}
//                        when columns were added; {"whole"} the first
//                        time), the ids of the changes it applied, and a
//                        few times a second the facts
//   {"state"}            paused or flying, the speed
//   {"summary", "ended"} the flight is over: its summary, and why it ended
//   {"ended", "crashed"} a plug-in ended the process (live_feed.h)
//   {"alert"}            something the person should know: the recording
//                        cannot be written
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include <functional>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "host.h"
#include "live_feed.h"
#include "live_recording.h"

namespace live {

// The speeds the page offers: simulated seconds per real one.
constexpr double kSpeeds[] = {0.125, 0.25, 0.5, 1, 2, 4, 8, 16};

class FlightThread {
 public:
  FlightThread(const LiveOptions& options, Feed& feed);
  ~FlightThread();
  FlightThread(const FlightThread&) = delete;
  FlightThread& operator=(const FlightThread&) = delete;

  // Starts the flight thread; returns once the plug-ins are started, or
  // false and why not (the thread has then ended). `exitCode` says how.
  bool Start(std::string* why, int* exitCode);

  // From any thread. A change, checked (ChangeProblem): its id and the
  // frames flown when it came, or why it is refused.
  struct Queued {
    long long id = 0;
    long long frame = 0;
    std::string problem;  // empty when queued
  };
  Queued Change(const live::Change& change);
  // "pause", "resume", "step", "faster", "slower", "end": empty, or why not.
  std::string Control(const std::string& action);
  // Ends the flight (one last frame carries the end of the recording) and
  // waits for the thread; the line says why ("Ctrl+C").
  void End(const std::string& why);
  // Whether the flight is over, by itself or on request.
  bool Ended() const;
  void Join();

  // Whether the child that flies the plug-ins ended without a word: the
  // flight is over, and so is simhost live (exit code 3).
  bool Crashed() const;
  // After Join: the exit code, and the lines to print.
  int ExitCode() const { return exitCode_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  const std::string& Outcome() const { return outcome_; }

 private:
  void Run();
  // Flies to the end of the flight; false if the child ended first.
  bool Fly();
  // A request to the child, and its next answer; false and none once the child has ended.
  bool Ask(const nlohmann::ordered_json& request);
  std::optional<nlohmann::ordered_json> Reply();
  void ChildEnded();
  std::string Stop(long long frame, const std::string& why);
  void Finish(int exitCode, const std::string& why);

  LiveOptions options_;
  Feed& feed_;
  std::vector<live::Change> start_;  // the first frame's changes, from the start scenario
  std::string startName_;
  std::thread thread_;
  std::unique_ptr<Recording> recording_;  // the flight thread's, once started

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Under mutex_: what the server hands over, and the flight's state.
  struct Pending {
    long long id;
    live::Change change;
  };
  std::deque<Pending> pending_;
  long long nextId_ = 1;
  long long framesFlown_ = 0;
  bool paused_ = false;
  int steps_ = 0;
  int speed_ = 3;  // index in kSpeeds
  std::optional<std::string> endWhy_;
  bool ended_ = false;
  bool started_ = false;
  std::string startError_;

  bool crashed_ = false;

  // What the child said, from the thread that reads it.
  std::mutex childMutex_;
  std::condition_variable childWake_;
  std::function<bool(std::string_view)> send_;
  std::deque<std::string> replies_;
  std::vector<std::string> childErrors_;
  std::string lastWords_;
  std::optional<int> final_;
  bool childGone_ = false;
  ChildEnd childEnd_;

  int exitCode_ = 0;
  std::vector<std::string> errors_;
  std::string outcome_;
};

// The flight's half in simhost's child (child.h).
int LiveInChild(const std::string& request);

}  // namespace live
