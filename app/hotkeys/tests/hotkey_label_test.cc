#include "app/hotkeys/hotkey_label.h"

#include <gtest/gtest.h>

namespace tavlin::hotkeys {
namespace {

TEST(HotkeyLabel, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"alt+Space", "⌥Space"},
      {"cmd+shift+KeyK", "⌘⇧K"},
      {"shift+cmd+KeyK", "⇧⌘K"},
      {"ctrl+alt+Digit1", "⌃⌥1"},
      {"ctrl+ArrowUp", "⌃Up"},
      {"alt+F5", "⌥F5"},
      {"alt + Space", "⌥Space"},
      {"alt+keyk", "⌥keyk"},
      {"ALT+KeyK", "⌥K"},
      {"Option+Command+Control+super", "⌥⌘⌃⌘"},
      {"opt+KeyK", "optK"},
      {"F5", "F5"},
      {"alt", "⌥"},
      {"alt+", "⌥"},
      {"", ""},
      {"+", ""},
      {"NumpadKeyA", "NumpadKeyA"},
      {"KeyDigit1", "Digit1"},  // one prefix at most
  };
  for (auto [text, label] : cases) EXPECT_EQ(hotkey_label(text), label) << text;
}

}  // namespace
}  // namespace tavlin::hotkeys
