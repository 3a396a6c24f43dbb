// What simhost live's feed keeps: a frame without events costs nothing, an
// event is kept once, only the latest of everything else; a page that
// comes late gets all of it, and a page too slow for the flight falls out
// of the shared window instead of holding it.
#include "live_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using live::Feed;
using Json = Feed::Json;

std::vector<Json> Parsed(const std::vector<Feed::Text>& lines) {
  std::vector<Json> out;
  for (const Feed::Text& text : lines) {
    std::size_t at = 0;
    for (std::size_t end; (end = text->find('\n', at)) != std::string::npos; at = end + 1)
      out.push_back(Json::parse(text->substr(at, end - at)));
    EXPECT_EQ(at, text->size()) << "every line ends with a newline";
  }
  return out;
}

Json Event(long long frame, const std::string& what) {
  return {{"t", static_cast<double>(frame) / 20}, {"frame", frame}, {"event", "text"}, {"what", what}};
}

TEST(LiveFeed, TheFlightSoFarIsKeptOnceAndCompactly) {
  Feed feed;
  feed.Publish({{"run", {{"event", "run"}, {"rate", 20}}}});
  feed.Publish({{"recording", {{"whole", true}, {"text", "# about\nt\n# The flight begins.\n0\n"}}}});
  feed.Publish({{"state", {{"paused", false}}}});
  const std::size_t before = feed.HeldBytes();
  for (long long n = 0; n < 200'000; ++n) {
    Json frame = {{"frame", n}, {"t", static_cast<double>(n) / 20}, {"world", {{"rpm1", n}}}, {"facts", Json::array()}};
    if (n % 50'000 == 7) frame["events"] = Json::array({Event(n, "said " + std::to_string(n))});
    if (n == 10) frame["recording"] = {{"header", "t,thro"}, {"text", "0.5,0.8\n"}};
    if (n == 20) frame["recording"] = {{"header", "t,thro,rpm1"}, {"text", "1,,900\n"}};
    feed.Publish(frame);
  }
  // 200 000 frames: the window, a few events and the latest values.
  EXPECT_LT(feed.HeldBytes() - before, Feed::kWindowBytes + 4096);

  const Feed::Flight flight = feed.Whole();
  EXPECT_EQ(flight.next, 200'003);
  const std::vector<Json> lines = Parsed(flight.lines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front()["run"]["rate"], 20);
  std::vector<std::string> said;
  for (const Json& o : lines)
    for (const Json& e : o.value("events", Json::array())) said.push_back(e["what"]);
  EXPECT_EQ(said, (std::vector<std::string>{"said 7", "said 50007", "said 100007", "said 150007"}));
  const Json& last = lines.back();
  EXPECT_EQ(last["frame"], 199'999);
  EXPECT_EQ(last["world"]["rpm1"], 199'999);
  EXPECT_EQ(last["state"]["paused"], false);
  const auto recording = std::find_if(lines.begin(), lines.end(), [](const Json& o) { return o.contains("recording"); });
  ASSERT_NE(recording, lines.end());
  EXPECT_EQ((*recording)["recording"]["whole"], true);
  EXPECT_EQ((*recording)["recording"]["text"], "# about\nt,thro,rpm1\n# The flight begins.\n0\n0.5,0.8\n1,,900\n");
  // Shared, not made again, for the next page to come.
  EXPECT_EQ(feed.Whole().lines.front().get(), flight.lines.front().get());
}

TEST(LiveFeed, APageTooSlowFallsOutOfTheWindow) {
  Feed feed;
  long long fast = 0, slow = 0;
  const std::string pad(1000, 'x');
  std::size_t got = 0;
  for (long long n = 0; n < 20'000; ++n) {
    feed.Publish({{"frame", n}, {"pad", pad}});
    const auto read = feed.Read(fast, 1 << 16);
    ASSERT_TRUE(read);
    got += read->size();
  }
  EXPECT_EQ(got, 20'000u);
  EXPECT_FALSE(feed.Behind(fast));
  EXPECT_TRUE(feed.Behind(slow));
  EXPECT_FALSE(feed.Read(slow, 1 << 16));
  // A batch is bounded, and takes at least one message.
  long long late = feed.Whole().next - 100;
  const auto batch = feed.Read(late, 10'000);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->size(), 10u);
  EXPECT_FALSE(feed.Over(fast));
  feed.Close();
  EXPECT_TRUE(feed.Over(fast));
  EXPECT_FALSE(feed.Over(late));
}

TEST(LiveFeed, EventsPastTheirCapGoOldestFirstAndThePageIsTold) {
  Feed feed;
  const std::string big(10'000, 'e');
  const long long frames = static_cast<long long>(Feed::kMostEventBytes / big.size()) * 3 / 2;
  for (long long n = 0; n < frames; ++n) feed.Publish({{"frame", n}, {"events", Json::array({Event(n, big)})}});
  EXPECT_LT(feed.HeldBytes(), Feed::kMostEventBytes + Feed::kWindowBytes + 2 * Feed::kPieceBytes);
  const std::vector<Json> lines = Parsed(feed.Whole().lines);
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines.front().contains("alert"));
  const std::string alert = lines.front()["alert"];
  EXPECT_NE(alert.find("events before it are no longer kept"), std::string::npos) << alert;
  long long first = -1, count = 0;
  for (const Json& o : lines)
    for (const Json& e : o.value("events", Json::array())) {
      if (first < 0) first = e["frame"];
      ++count;
    }
  EXPECT_GT(first, 0);
  EXPECT_EQ(first + count, frames);  // the newest all there, in order
}

}  // namespace
