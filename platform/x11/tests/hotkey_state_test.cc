// The held state of a grabbed key, fed the events as the manager reads them from the server.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/hotkey.h"

namespace tavlin_platform::hotkey {
namespace {

// "P660" is a press at server time 660, "R700" a release; "|" marks where a read of the
// socket ends, so a release before it does not see the press after it.
struct Event {
  bool pressed;
  uint32_t time;
  bool read_ends_after = false;
};

std::vector<Event> events_of(const std::string& text) {
  std::vector<Event> out;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    if (token == "|") {
      out.back().read_ends_after = true;
      continue;
    }
    out.push_back({token[0] == 'P', static_cast<uint32_t>(std::stoul(token.substr(1)))});
  }
  return out;
}

// What the manager reports, as "P" and "R" for each press and release it passes on.
std::string reported(const std::string& text) {
  const std::vector<Event> events = events_of(text);
  KeyState key;
  std::string out;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.pressed) {
      if (key.press(e.time)) out += "P";
      continue;
    }
    std::optional<uint32_t> next_press;
    if (!e.read_ends_after && i + 1 < events.size() && events[i + 1].pressed)
      next_press = events[i + 1].time;
    if (key.release(e.time, next_press)) out += "R";
  }
  return out;
}

TEST(KeyState, RepeatsAreDroppedAndEveryPressOfTheUserCounts) {
  struct Case {
    const char* name;
    const char* events;
    const char* reported;
  };
  const Case cases[] = {
      {"a tap", "P100 R130", "PR"},
      {"two taps", "P100 R130 P400 R430", "PRPR"},
      // A held key: after the delay the server repeats it as a release and a press of one
      // timestamp, every interval, until the user lets go.
      {"held past the repeat delay", "P100 R760 P760 R800 P800 R840 P840 R900", "PR"},
      // The panel took the focus before the release, which then went to the panel: six
      // presses as a person makes them, no release among them, are six presses.
      {"releases lost", "P100 P400 P700 P1000 P1300 P1600", "PPPPPP"},
      {"a lost release, then a held key", "P100 P400 R1060 P1060 R1100 P1100 R1120", "PPR"},
      // The repeat's press may come in the next read of the socket: its time still tells.
      {"a repeat split across reads", "P100 R760 | P760 R800 P800 R900", "PRR"},
      // A key held while it was grabbed, its first press before the grab: its repeats are
      // no press of the user, its release is.
      {"grabbed while held", "R760 P760 R800 P800 R850 P1200 R1230", "RPR"},
  };
  for (const Case& c : cases) EXPECT_EQ(reported(c.events), c.reported) << c.name;
}

TEST(KeyState, HeldFromThePressToTheLastRelease) {
  KeyState key;
  EXPECT_FALSE(key.down());
  EXPECT_TRUE(key.press(100));
  EXPECT_TRUE(key.down());
  EXPECT_FALSE(key.release(760, 760));  // a repeat: still held
  EXPECT_TRUE(key.down());
  EXPECT_FALSE(key.press(760));
  EXPECT_TRUE(key.release(900, std::nullopt));
  EXPECT_FALSE(key.down());
  EXPECT_FALSE(key.release(950, std::nullopt));  // nothing is held to let go of
}

}  // namespace
}  // namespace tavlin_platform::hotkey
