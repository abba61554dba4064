// What a screen shows that speaks to a Mac user rather than to this desktop's: the Mac's
// key symbols (⌘ ⌥ ⌃ ⇧ ↩ ⌫ ⌦ ⇥ ⎋) or words for things that are not here (macOS, "Mac",
// Apple, System Settings, Login Items, the app bundle, the Finder). A test draws a view in
// each of its states and expects none:
//   EXPECT_EQ(tavlin_testing::mac_texts(window.display_list()), std::vector<std::string>{});
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/display_list.h"

namespace tavlin_testing {

// The texts among `texts` that hold such a symbol or word.
inline std::vector<std::string> mac_texts(const std::vector<std::string>& texts) {
  static const char* const kSymbols[] = {"\u2318", "\u2325", "\u2303", "\u21e7", "\u21a9",
                                         "\u232b", "\u2326", "\u21e5", "\u238b"};
  // Letter case matters for "Mac" (not "machine") and "Apple" and "Finder" (the program, not
  // a word in the user's own text); the settings' names are matched in any case.
  static const std::regex kWords(R"(\bMac\b|Apple|Finder)");
  static const std::regex kNames(R"(macos|system settings|login items|app bundle)",
                                 std::regex::icase);
  std::vector<std::string> found;
  for (const std::string& text : texts) {
    bool mac = std::regex_search(text, kWords) || std::regex_search(text, kNames);
    for (const char* symbol : kSymbols) mac = mac || text.find(symbol) != std::string::npos;
    if (mac) found.push_back(text);
  }
  return found;
}

// The same for everything a frame painted: each run of text, and all of them joined, so
// that words a line break parted are seen too.
inline std::vector<std::string> mac_texts(const ui::DisplayList& list) {
  std::vector<std::string> texts;
  std::string joined;
  for (const auto& item : list.items) {
    if (const auto* run = std::get_if<ui::GlyphRun>(&item)) {
      texts.push_back(run->text);
      joined += run->text + " ";
    }
  }
  auto found = mac_texts(texts);
  if (found.empty() && !mac_texts({joined}).empty()) found.push_back(joined);
  return found;
}

}  // namespace tavlin_testing
