/*
 * Checks three parts of key handling. Keystroke::parse turns text such as "cmd-shift-]" into
 * modifiers and a key name. KeyContext::parse with ContextPredicate decides whether a boolean
 * expression of names holds for one context. Keymap::candidates picks the bindings for a keystroke
 * along a path of contexts and orders them, and later bindings win ties.
 */
#include <gtest/gtest.h>

#include "ui/keymap.h"

namespace ui {
namespace {

TEST(Keystroke, ParsesTheTablesForms) {
  struct Case {
    const char* text;
    Modifiers mods;
    const char* key;
  };
  // The parser maps both "cmd" and "ctrl" to control and "super" to platform, gives "Return" as
  // "enter", and in "cmd--" reads the hyphen after the separator as the key itself.
  const Case cases[] = {
      {"escape", {}, "escape"},
      {"cmd-w", {.control = true}, "w"},
      {"ctrl-a", {.control = true}, "a"},
      {"cmd-,", {.control = true}, ","},
      {"ctrl-shift-tab", {.control = true, .shift = true}, "tab"},
      {"cmd-shift-]", {.control = true, .shift = true}, "]"},
      {"cmd-alt-up", {.control = true, .alt = true}, "up"},
      {"alt-shift-left", {.alt = true, .shift = true}, "left"},
      {"cmd--", {.control = true}, "-"},
      {"super-space", {.platform = true}, "space"},
      {"shift-Return", {.shift = true}, "enter"},
      {"f12", {}, "f12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = Keystroke::parse(c.text);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->modifiers, c.mods);
    EXPECT_EQ(k->key, c.key);
  }
  // A rejected input must also fill the error text. "cmd-" and "cmd-shift" end without a key,
  // "hyper" is no known modifier, and "f0" and "f99" fall outside the function keys accepted,
  // unlike "f12".
  for (const char* bad : {"", "cmd-", "hyper-a", "cmd-shift", "f0", "f99", "ctrl-enterr"}) {
    std::string error;
    EXPECT_FALSE(Keystroke::parse(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // Control prints as "ctrl", so text written with "cmd" does not come back unchanged.
  EXPECT_EQ(Keystroke::parse("cmd-alt-shift-x")->to_string(), "ctrl-alt-shift-x");
}

TEST(KeyContext, PredicatesAgainstOneContext) {
  // A run of spaces only separates names, so the two spaces here give no empty name.
  auto ctx = KeyContext::parse("Editor  SingleLine");
  EXPECT_EQ(ctx.names, (std::vector<std::string>{"Editor", "SingleLine"}));
  struct Case {
    const char* expr;
    bool want;
  };
  for (auto [expr, want] :
       {Case{"Editor", true}, Case{"Notepad", false}, Case{"!Notepad", true},
        Case{"Editor && SingleLine", true}, Case{"Editor && !SingleLine", false},
        Case{"Notepad || (SingleLine && Editor)", true}}) {
    auto p = ContextPredicate::parse(expr);
    ASSERT_TRUE(p) << expr;
    EXPECT_EQ(p->eval(ctx), want) << expr;
  }
  for (const char* bad : {"", "&&", "(Editor", "Editor Notepad", "a ||"})
    EXPECT_FALSE(ContextPredicate::parse(bad)) << bad;
}

struct First : ActionBase<First> {
  static constexpr std::string_view kName = "test::First";
};
struct Second : ActionBase<Second> {
  static constexpr std::string_view kName = "test::Second";
};
struct Third : ActionBase<Third> {
  static constexpr std::string_view kName = "test::Third";
};

TEST(Keymap, CandidatesByDepthThenLaterFirst) {
  Keymap km;
  // A binding given no context applies in any path, even an empty one.
  km.add({KeyBinding::make("escape", First{}), KeyBinding::make("escape", Second{}, "Menu")});
  km.add({KeyBinding::make("escape", Third{}, "SingleLine"), KeyBinding::make("cmd-a", First{})});
  auto esc = *Keystroke::parse("escape");
  // Builds the context path outermost first. path holds pointers into contexts, which lives until
  // the lambda returns.
  auto names = [&](std::vector<KeyContext> contexts) {
    std::vector<const KeyContext*> path;
    for (auto& c : contexts) path.push_back(&c);
    std::vector<std::string_view> out;
    for (auto* b : km.candidates(esc, path)) out.push_back(b->action->name());
    return out;
  };
  using V = std::vector<std::string_view>;
  // No contexts: only the unlimited binding.
  EXPECT_EQ(names({}), V{"test::First"});
  // A one-line field inside a workbench: the field's binding (depth 2, later) first.
  EXPECT_EQ(names({KeyContext::parse("Workbench"), KeyContext::parse("Editor SingleLine")}),
            (V{"test::Third", "test::First"}));
  // The menu innermost: equal depth with the unlimited binding, added later, so first.
  EXPECT_EQ(names({KeyContext::parse("Workbench"), KeyContext::parse("Menu")}),
            (V{"test::Second", "test::First"}));
  // The menu outside a field: the field is deeper.
  EXPECT_EQ(names({KeyContext::parse("Menu"), KeyContext::parse("Editor SingleLine")}),
            (V{"test::Third", "test::First", "test::Second"}));
  // Modifiers must match exactly.
  auto shift_esc = *Keystroke::parse("shift-escape");
  // Every escape binding has no modifiers, so shift-escape matches none of them.
  EXPECT_TRUE(km.candidates(shift_esc, {}).empty());
}

}  // namespace
}  // namespace ui
