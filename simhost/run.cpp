// simhost run: flies a scenario through the plug-ins and reports what
// reached the host, readable or as JSON Lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "flight.h"
#include "host.h"
#include "html_report.h"
#include "scenario.h"

namespace {

using simhost::FlightEvent;
using simhost::FlightSummary;
using simhost::Host;
using simhost::QuotedText;
using simhost::Scenario;
using Json = nlohmann::ordered_json;

constexpr long long kMaxFrames = 10'000'000;
constexpr double kMaxRate = 1000.0;  // frames per second; the report shows milliseconds

// Exit codes.
constexpr int kBadInput = 2;
constexpr int kPluginFailed = 3;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string Code(FourCC code) { return simhost::CodeText(code); }

// Readable numbers: six significant digits; --json carries them exactly.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Time(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", t);
  return text;
}

// A float as the shortest decimal that reads back as the same float.
double FloatValue(float value) { return std::strtod(simhost::FloatText(value).c_str(), nullptr); }

std::string VariableText(const simhost::Variable& v) {
  return v.isInteger ? std::to_string(v.integer) : Num(v.real);
}

Json VariableJson(const simhost::Variable& v) {
  return v.isInteger ? Json(v.integer) : Json(v.real);
}

std::string KeyText(const simhost::KeyPress& key) {
  return std::to_string(key.scanCode) + (key.modifier ? "+1" : "");
}

class Report {
 public:
  Report(Host& host, const Scenario& scenario, double rate)
      : host_(host), scenario_(scenario), rate_(rate) {}
  virtual ~Report() = default;
  virtual void Begin(long long frames) = 0;
  virtual void Event(const FlightEvent& e) = 0;
  virtual void End(const FlightSummary& s) = 0;

 protected:
  std::string Source(int plugin) const {
    if (plugin == simhost::kScenarioSource) return "scenario";
    if (plugin == simhost::kHostSource || plugin < 0) return "host";
    return host_.Plugin(plugin).name;
  }
  Host& host_;
  const Scenario& scenario_;
  double rate_;
};

class TextReport : public Report {
 public:
  using Report::Report;

  void Begin(long long frames) override {
    width_ = 8;
    for (int p = 0; p < host_.PluginCount(); ++p)
      width_ = std::max(width_, static_cast<int>(Source(p).size()));
    std::printf("scenario  %s, %zu rows\n", scenario_.file.c_str(), scenario_.rows.size());
    std::printf("flying    %lld frames at %g Hz\n", frames, rate_);
    for (int p = 0; p < host_.PluginCount(); ++p) {
      auto& plugin = host_.Plugin(p);
      std::printf("plug-in   %-*s  %s %s  (%s)\n", width_, plugin.name.c_str(),
                  plugin.InfoText(0).c_str(), plugin.InfoText(384).c_str(), plugin.path.c_str());
    }
    std::printf("\n%8s  %-*s  %s\n", "time", width_, "source", "what");
  }

  void Event(const FlightEvent& e) override {
    const std::string what = std::visit(
        Overloaded{
            [](const simhost::event::Row& r) { return RowText(*r.row); },
            [](const simhost::event::Registration& r) {
              return "registers " + Code(r.classCode) + "/" + Code(r.itemCode) + " (registration " +
                     std::to_string(r.registration) + ")";
            },
            [](const simhost::event::Text& t) {
              return "text " + QuotedText(t.text) + " for " + std::to_string(t.duration);
            },
            [](const simhost::event::SoundLoad& s) {
              return "sound " + QuotedText(s.file) + " loaded as " + std::to_string(s.handle);
            },
            [](const simhost::event::SoundStart& s) {
              return "sound " + std::to_string(s.handle) + " started at " + Num(s.level);
            },
            [](const simhost::event::Write& w) {
              return "write " + Code(w.variable) + " " +
                     (w.before ? VariableText(*w.before) : std::string("(unset)")) + " -> " +
                     VariableText(w.after);
            },
            [](const simhost::event::CameraRequest& c) {
              return "asks for camera " + Code(c.camera);
            },
            [](const simhost::event::CameraSwitch& c) {
              return "camera " + Code(c.from) + " -> " + Code(c.to);
            },
            [](const simhost::event::Eye& eye) {
              return "eye at (" + Num(eye.position[0]) + ", " + Num(eye.position[1]) + ", " +
                     Num(eye.position[2]) + ")";
            },
            [](const simhost::event::View& v) {
              return "view pitch " + Num(v.pitch) + ", heading " + Num(v.heading);
            },
            [](const simhost::event::Animation& a) {
              return "animation " + a.name + " " +
                     (a.before ? std::to_string(*a.before) + " -> " : std::string("= ")) +
                     std::to_string(a.value);
            },
            [](const simhost::event::Call& c) {
              char slot[16];
              std::snprintf(slot, sizeof slot, "%3d", c.slot);
              return std::string("call ") + slot + " " + c.text;
            },
            [](const simhost::event::Trap& t) {
              return "CALLED SERVICE SLOT " + std::to_string(t.slot) +
                     ", which the host does not provide";
            },
        },
        e.what);
    std::printf("%8s  %-*s  %s\n", e.frame < 0 ? "start" : Time(e.time).c_str(), width_,
                Source(e.plugin).c_str(), what.c_str());
  }

  void End(const FlightSummary& s) override {
    std::printf("\nsummary\n");
    std::printf("  frames    %lld at %g Hz, %s s to %s s\n", s.frames, rate_, Time(s.start).c_str(),
                Time(s.end).c_str());
    if (s.warnings.empty()) std::printf("  warnings  none shown\n");
    for (std::size_t i = 0; i < s.warnings.size(); ++i) {
      const auto& w = s.warnings[i];
      std::printf("  %-8s  %-*s  %s %ld %s\n", i == 0 ? "warnings" : "", width_,
                  Source(w.plugin).c_str(), QuotedText(w.text).c_str(), w.count,
                  w.count == 1 ? "time" : "times");
    }
    std::printf("  sounds    %ld loaded, %ld started\n", s.soundsLoaded, s.soundsStarted);
    std::string throttle = s.lowestThrottle
                               ? "lowest left by a plug-in " + Num(s.lowestThrottle->value) + " (" +
                                     Source(s.lowestThrottle->plugin) + " at " +
                                     Time(s.lowestThrottle->time) + " s)"
                               : std::string("not written by a plug-in");
    if (s.finalThrottle) throttle += ", " + Num(*s.finalThrottle) + " at the end";
    std::printf("  throttle  %s\n", throttle.c_str());
    std::printf("  camera    %s at the end%s\n", Code(s.camera).c_str(),
                s.pendingCamera ? (", " + Code(*s.pendingCamera) + " asked for").c_str() : "");
    if (!s.unreadVariables.empty()) {
      std::string codes;
      for (FourCC code : s.unreadVariables) codes += (codes.empty() ? "" : ", ") + Code(code);
      std::printf("  unread    %s: set by the scenario, read by no plug-in\n", codes.c_str());
    }
  }

 private:
  static std::string RowText(const simhost::ScenarioRow& row) {
    std::string text = "line " + std::to_string(row.line) + ":";
    auto add = [&](const std::string& item) { text += (text.back() == ':' ? " " : ", ") + item; };
    if (row.aircraft) add("aircraft " + QuotedText(*row.aircraft));
    if (row.state) add("state " + std::to_string(*row.state));
    if (row.camera) add("camera " + Code(*row.camera));
    if (row.sound) add("sound " + std::to_string(*row.sound));
    if (row.key) add("key " + KeyText(*row.key));
    static const char* const positions[] = {"px", "py", "pz"};
    for (int i = 0; i < 3; ++i)
      if (row.position[i]) add(std::string(positions[i]) + " " + Num(*row.position[i]));
    if (row.angles[0]) add("pitch " + Num(*row.angles[0]));
    if (row.angles[1]) add("heading " + Num(*row.angles[1]));
    for (const auto& [code, value] : row.variables) add(Code(code) + " " + VariableText(value));
    if (text.back() == ':') text += " (nothing set)";
    return text;
  }

  int width_ = 8;
};

class JsonReport : public Report {
 public:
  // Prints to stdout, or adds to the page when given one.
  JsonReport(Host& host, const Scenario& scenario, double rate, simhost::HtmlPage* page = nullptr)
      : Report(host, scenario, rate), page_(page) {}

  void Begin(long long frames) override {
    Json plugins = Json::array();
    for (int p = 0; p < host_.PluginCount(); ++p) {
      auto& plugin = host_.Plugin(p);
      plugins.push_back({{"name", plugin.name},
                         {"path", plugin.path},
                         {"info", plugin.InfoText(0)},
                         {"version", plugin.InfoText(384)}});
    }
    Print({{"event", "run"},
           {"scenario", scenario_.file},
           {"rows", scenario_.rows.size()},
           {"rate", rate_},
           {"frames", frames},
           {"plugins", plugins}});
  }

  void Event(const FlightEvent& e) override {
    Json j = {{"t", e.time}, {"frame", e.frame}, {"source", Source(e.plugin)}};
    std::visit(Overloaded{
                   [&](const simhost::event::Row& r) {
                     j["event"] = "row";
                     j["line"] = r.row->line;
                     j["set"] = RowJson(*r.row);
                   },
                   [&](const simhost::event::Registration& r) {
                     j["event"] = "register";
                     j["class"] = Code(r.classCode);
                     j["item"] = Code(r.itemCode);
                     j["registration"] = r.registration;
                   },
                   [&](const simhost::event::Text& t) {
                     j["event"] = "text";
                     j["text"] = t.text;
                     j["duration"] = t.duration;
                   },
                   [&](const simhost::event::SoundLoad& s) {
                     j["event"] = "sound-load";
                     j["file"] = s.file;
                     j["handle"] = s.handle;
                   },
                   [&](const simhost::event::SoundStart& s) {
                     j["event"] = "sound-start";
                     j["handle"] = s.handle;
                     j["level"] = FloatValue(s.level);
                   },
                   [&](const simhost::event::Write& w) {
                     j["event"] = "write";
                     j["variable"] = Code(w.variable);
                     j["before"] = w.before ? VariableJson(*w.before) : Json();
                     j["after"] = VariableJson(w.after);
                   },
                   [&](const simhost::event::CameraRequest& c) {
                     j["event"] = "camera-request";
                     j["camera"] = Code(c.camera);
                   },
                   [&](const simhost::event::CameraSwitch& c) {
                     j["event"] = "camera";
                     j["from"] = Code(c.from);
                     j["to"] = Code(c.to);
                   },
                   [&](const simhost::event::Eye& eye) {
                     j["event"] = "eye";
                     j["position"] = eye.position;
                   },
                   [&](const simhost::event::View& v) {
                     j["event"] = "view";
                     j["pitch"] = FloatValue(v.pitch);
                     j["heading"] = FloatValue(v.heading);
                   },
                   [&](const simhost::event::Animation& a) {
                     j["event"] = "animation";
                     j["name"] = a.name;
                     j["before"] = a.before ? Json(*a.before) : Json();
                     j["value"] = a.value;
                   },
                   [&](const simhost::event::Call& c) {
                     j["event"] = "call";
                     j["slot"] = c.slot;
                     j["call"] = c.text;
                   },
                   [&](const simhost::event::Trap& t) {
                     j["event"] = "trap";
                     j["slot"] = t.slot;
                   },
               },
               e.what);
    Print(j);
  }

  void End(const FlightSummary& s) override {
    Json warnings = Json::array();
    for (const auto& w : s.warnings)
      warnings.push_back({{"source", Source(w.plugin)}, {"text", w.text}, {"count", w.count}});
    Json traps = Json::array();
    for (const auto& t : s.traps)
      traps.push_back({{"source", Source(t.plugin)}, {"slot", t.slot}, {"count", t.count}});
    Json unread = Json::array();
    for (FourCC code : s.unreadVariables) unread.push_back(Code(code));
    Json lowest;
    if (s.lowestThrottle)
      lowest = {{"source", Source(s.lowestThrottle->plugin)},
                {"value", s.lowestThrottle->value},
                {"t", s.lowestThrottle->time}};
    Print({{"event", "summary"},
           {"frames", s.frames},
           {"start", s.start},
           {"end", s.end},
           {"warnings", warnings},
           {"soundsLoaded", s.soundsLoaded},
           {"soundsStarted", s.soundsStarted},
           {"lowestThrottle", lowest},
           {"finalThrottle", s.finalThrottle ? Json(*s.finalThrottle) : Json()},
           {"camera", Code(s.camera)},
           {"pendingCamera", s.pendingCamera ? Json(Code(*s.pendingCamera)) : Json()},
           {"unread", unread},
           {"traps", traps},
           {"stackFaults", s.stackFaults}});
  }

 private:
  static Json RowJson(const simhost::ScenarioRow& row) {
    Json set = Json::object();
    if (row.aircraft) set["aircraft"] = *row.aircraft;
    if (row.state) set["state"] = *row.state;
    if (row.camera) set["camera"] = Code(*row.camera);
    if (row.sound) set["sound"] = *row.sound;
    if (row.key) set["key"] = {{"code", row.key->scanCode}, {"modifier", row.key->modifier}};
    static const char* const positions[] = {"px", "py", "pz"};
    for (int i = 0; i < 3; ++i)
      if (row.position[i]) set[positions[i]] = *row.position[i];
    if (row.angles[0]) set["pitch"] = *row.angles[0];
    if (row.angles[1]) set["heading"] = *row.angles[1];
    for (const auto& [code, value] : row.variables) set[Code(code)] = VariableJson(value);
    return set;
  }

  void Print(const Json& j) const {
    if (page_) {
      page_->Add(j);
      return;
    }
    // Names and texts may be any bytes; invalid UTF-8 must not end the run.
    const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

  simhost::HtmlPage* page_;
};

// Messages go to stderr once the report so far is out.
void Error(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "simhost: %s\n", message.c_str());
}

}  // namespace

int RunCommand(const RunOptions& options) {
  if (!(options.rate > 0.0 && options.rate <= kMaxRate)) {
    Error("--rate must be above 0 and at most " + std::to_string(static_cast<int>(kMaxRate)));
    return kBadInput;
  }
  Scenario scenario;
  try {
    scenario = simhost::ReadScenario(options.scenario);
  } catch (const simhost::ScenarioError& e) {
    Error(e.what());
    return kBadInput;
  }
  const long long frames = simhost::FrameCount(scenario, options.rate);
  if (frames > kMaxFrames) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", options.rate);
    Error(scenario.file + ": " + std::to_string(frames) + " frames at " + rate +
          " Hz, more than the " + std::to_string(kMaxFrames) + " a run may have");
    return kBadInput;
  }

  Host host;
  try {
    for (const std::string& path : options.plugins) host.LoadAndStart(path);
  } catch (const simhost::HostError& e) {
    Error(e.what());
    return kPluginFailed;
  }

  // The page is opened before the flight, so that a file that cannot be
  // written costs no flight.
  simhost::HtmlPage page;
  if (!options.html.empty() && !page.Open(options.html)) {
    Error(page.Error());
    return kBadInput;
  }
  TextReport text(host, scenario, options.rate);
  JsonReport json(host, scenario, options.rate);
  JsonReport pageJson(host, scenario, options.rate, &page);
  std::vector<Report*> reports;
  if (!options.quiet) reports.push_back(options.json ? static_cast<Report*>(&json) : &text);
  if (page.IsOpen()) reports.push_back(&pageJson);
  for (Report* r : reports) r->Begin(frames);
  const FlightSummary summary =
      simhost::Fly(host, scenario, {options.rate, options.trace}, [&](const FlightEvent& e) {
        for (Report* r : reports) r->Event(e);
      });
  for (Report* r : reports) r->End(summary);

  int status = 0;
  for (const auto& t : summary.traps) {
    const std::string name = t.plugin >= 0 ? host.Plugin(t.plugin).name : "(none)";
    Error("plug-in " + name + " called service slot " + std::to_string(t.slot) +
          ", which the host does not provide" +
          (t.count > 1 ? " (" + std::to_string(t.count) + " times)" : ""));
    status = kPluginFailed;
  }
  for (const auto& fault : summary.stackFaults) {
    Error("stack check after a call into a plug-in: " + fault);
    status = kPluginFailed;
  }
  if (page.IsOpen() && !page.Close()) {
    Error(page.Error());
    if (status == 0) status = kBadInput;
  }
  std::fflush(stdout);
  return status;
}
