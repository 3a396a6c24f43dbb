/*
 * Prints the flight as aligned text: Begin writes the header, Write a line per event and End the
 * summary. Begin has to run first, because it sets width_, to which the later lines pad their
 * source column. The words of an event come from EventText, which picks a lambda by the type the
 * event holds and hands scenario rows to RowText. End takes its throttle line from throttle_, not
 * from the summary it is given.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "output.h"
#include "plugin_info_fields.h"
#include "text.h"

namespace {

using host::CodeText;
using host::EscapedText;
using host::QuotedText;

// Readable numbers: six significant digits; --json carries them exactly.
std::string Num(double value) { return host::SignificantText(value, 6); }
// Milliseconds; past 1e15 s a double has none, and its shortest text is exact.
std::string Time(double t) { return std::abs(t) < 1e15 ? host::DecimalsText(t, 3) : host::RealText(t); }

// An integer prints in full, however long; only a real is cut to six significant digits, so
// 1234567 stays whole as an integer.
std::string ReadableValue(const host::Variable& v) {
  return v.isInteger ? std::to_string(v.integer) : Num(v.real);
}

// A key with its modifier set gets "+1" after the scan code: 30 becomes "30+1".
std::string KeyText(const host::KeyPress& key) {
  return std::to_string(key.scanCode) + (key.modifier ? "+1" : "");
}

std::string RowText(const host::ScenarioRow& row) {
  std::string text = "line " + std::to_string(row.line) + ":";
  auto add = [&](const std::string& item) { text += (text.back() == ':' ? " " : ", ") + item; };
  if (row.aircraft) add("aircraft " + QuotedText(*row.aircraft));
  if (row.state) add("state " + std::to_string(*row.state));
  if (row.camera) add("camera " + CodeText(*row.camera));
  if (row.sound) add("sound " + std::to_string(*row.sound));
  if (row.key) add("key " + KeyText(*row.key));
  static const char* const positions[] = {"px", "py", "pz"};
  for (int i = 0; i < 3; ++i)
    if (row.position[i]) add(std::string(positions[i]) + " " + Num(*row.position[i]));
  if (row.angles[0]) add("pitch " + Num(*row.angles[0]));
  if (row.angles[1]) add("heading " + Num(*row.angles[1]));
  for (const auto& [code, value] : row.variables) add(CodeText(code) + " " + ReadableValue(value));
  // Still ending in the colon means that add was never called, so the row set nothing.
  if (text.back() == ':') text += " (nothing set)";
  return text;
}

std::string EventText(const host::EventData& what) {
  namespace ev = host::event;
  // The visit must cover each type the event can hold: a type added to EventData without a lambda
  // here stops the build instead of going unprinted.
  return std::visit(
      host::Overloaded{
          [](const ev::Row& r) { return RowText(*r.row); },
          [](const ev::Registration& r) {
            return "registers " + CodeText(r.classCode) + "/" + CodeText(r.itemCode) + " (registration " +
                   std::to_string(r.registration) + ")";
          },
          [](const ev::Text& t) { return "text " + QuotedText(t.text) + " for " + std::to_string(t.duration); },
          [](const ev::SoundLoad& s) {
            return "sound " + QuotedText(s.file) + " loaded as " + std::to_string(s.handle);
          },
          [](const ev::SoundStart& s) {
            return "sound " + std::to_string(s.handle) + " started at " + Num(s.level);
          },
          [](const ev::Write& w) {
            // A variable with no value before the write shows "(unset)" in its place, which keeps
            // it apart from one that held 0.
            return "write " + CodeText(w.variable) + " " +
                   (w.before ? ReadableValue(*w.before) : std::string("(unset)")) + " -> " +
                   ReadableValue(w.after);
          },
          [](const ev::CameraRequest& c) { return "asks for camera " + CodeText(c.camera); },
          [](const ev::CameraSwitch& c) { return "camera " + CodeText(c.from) + " -> " + CodeText(c.to); },
          [](const ev::Eye& eye) {
            return "eye at (" + Num(eye.position[0]) + ", " + Num(eye.position[1]) + ", " +
                   Num(eye.position[2]) + ")";
          },
          [](const ev::View& v) { return "view pitch " + Num(v.pitch) + ", heading " + Num(v.heading); },
          [](const ev::Animation& a) {
            // Without an earlier value the line reads "= 1", with one it reads "0 -> 1".
            return "animation " + EscapedText(a.name) + " " +
                   (a.before ? std::to_string(*a.before) + " -> " : std::string("= ")) +
                   std::to_string(a.value);
          },
          [](const ev::ServiceCall& c) {
            return fmt::format("call {:>3} {}", c.call.slot, host::CallText(c.call));
          },
          [](const ev::Trap& t) {
            return "CALLED SERVICE SLOT " + std::to_string(t.slot) + ", which the host does not provide";
          },
      },
      what);
}

}  // namespace

void TextReport::Begin(long long ticks) {
  width_ = 8;
  // The width has to be final before the first plug-in line below is printed, hence a loop of its
  // own over the names. It never falls under 8, so short names leave the columns where they are.
  for (int p = 0; p < host_.PluginCount(); ++p) width_ = std::max(width_, static_cast<int>(Source(p).size()));
  output::Print("scenario  {}, {} rows\n", EscapedText(scenario_.file), scenario_.rows.size());
  output::Print("flying    {} frames at {} Hz\n", ticks, Num(rate_));
  for (int p = 0; p < host_.PluginCount(); ++p) {
    const auto& plugin = host_.Plugin(p);
    output::Print("plug-in   {:<{}}  {} {}  ({})\n", Source(p), width_, EscapedText(plugin.InfoText(host::kInfoNameOffset)),
                  EscapedText(plugin.InfoText(host::kInfoVersionOffset)), EscapedText(plugin.path));
  }
  output::Print("\n{:>8}  {:<{}}  {}\n", "time", "source", width_, "what");
}

void TextReport::Write(const host::FlightEvent& e) {
  // A negative tick prints "start" instead of a time.
  output::Print("{:>8}  {:<{}}  {}\n", e.tick < 0 ? "start" : Time(e.time), Source(e.plugin), width_,
             EventText(e.what));
}

void TextReport::End(const host::FlightSummary& s) {
  output::Print("\nsummary\n");
  output::Print("  frames    {} at {} Hz, {} s to {} s\n", s.ticks, Num(rate_), Time(s.start), Time(s.end));
  // With no warnings this line stands alone, as the loop below then prints nothing.
  if (s.warnings.empty()) output::Print("  warnings  none shown\n");
  for (std::size_t i = 0; i < s.warnings.size(); ++i) {
    const auto& w = s.warnings[i];
    // The term stands on the first warning only; the others leave its eight columns blank, so that
    // they read as one block.
    output::Print("  {:<8}  {:<{}}  {} {} {}\n", i == 0 ? "warnings" : "", Source(w.plugin), width_,
               QuotedText(w.text), w.count, w.count == 1 ? "time" : "times");
  }
  output::Print("  sounds    {} loaded, {} started\n", s.soundsLoaded, s.soundsStarted);
  // Empty when there is no plug-in write to report, which the text below then says.
  const auto& lowest = throttle_.Lowest();
  std::string throttle = lowest ? "lowest left by a plug-in " + Num(lowest->value) + " (" + Source(lowest->plugin) +
                                      " at " + Time(lowest->time) + " s)"
                                : std::string("not written by a plug-in");
  // The final value is added whichever text was chosen above, so a throttle no plug-in wrote can
  // still read "not written by a plug-in, 0.8 at the end".
  if (throttle_.Final()) throttle += ", " + Num(*throttle_.Final()) + " at the end";
  output::Print("  throttle  {}\n", throttle);
  // A camera request still pending at the end is named after the current camera.
  output::Print("  camera    {} at the end{}\n", CodeText(s.camera),
             s.pendingCamera ? ", " + CodeText(*s.pendingCamera) + " asked for" : "");
  // The line is left out altogether when there is nothing to list.
  if (!s.unreadVariables.empty()) {
    std::string codes;
    for (FourCC code : s.unreadVariables) codes += (codes.empty() ? "" : ", ") + CodeText(code);
    output::Print("  unread    {}: set by the scenario, read by no plug-in\n", codes);
  }
}
