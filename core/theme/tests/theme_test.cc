/*
 * Checks that theme ids round-trip, that RGB converts to HSLA as expected, how build_theme treats
 * the appearance for the system and named themes, and that Theme equality compares bits and kind.
 */
#include "core/theme/theme.h"

#include <gtest/gtest.h>

namespace tavlin_core::theme {
namespace {

TEST(Theme, Ids) {
  // Every kind's id parses back to that kind, and parsing is case-sensitive, so "Light" is
  // rejected while the lowercase id is accepted.
  for (ThemeKind kind : kAllThemeKinds) EXPECT_EQ(parse_theme_id(theme_id(kind)), kind);
  EXPECT_EQ(parse_theme_id("Light"), std::nullopt);
  EXPECT_EQ(parse_theme_id("tokyo-night"), ThemeKind::TokyoNight);
}

TEST(Theme, RgbToHsla) {
  Hsla c = rgb_to_hsla(0x1a1b26);
  EXPECT_NEAR(c.h, 0.6528, 1e-4);
  EXPECT_NEAR(c.s, 0.1875, 1e-4);
  EXPECT_NEAR(c.l, 0.1255, 1e-4);
  EXPECT_EQ(c.a, 1.0f);

  struct Case {
    uint32_t rgb;
    float h, s, l;
  };
  // Hues are fractions of a turn. For 0xffff00, red and green both reach the maximum, so
  // rgb_to_hsla takes its red branch first: ((1 - 0) / 1 mod 6) / 6 = 1/6. For grey 0x808080, max
  // equals min, so hue and saturation stay 0 and lightness is 128/255 ≈ 0.50196.
  const Case cases[] = {
      {0x000000, 0, 0, 0},           {0xffffff, 0, 0, 1},           {0xff0000, 0, 1, 0.5f},
      {0x00ff00, 1.0f / 3, 1, 0.5f}, {0x0000ff, 2.0f / 3, 1, 0.5f}, {0xff00ff, 5.0f / 6, 1, 0.5f},
      {0xffff00, 1.0f / 6, 1, 0.5f},  // red ties green: the red formula
      {0x808080, 0, 0, 0.50196f},
  };
  for (const auto& k : cases) {
    Hsla got = rgb_to_hsla(k.rgb);
    EXPECT_NEAR(got.h, k.h, 1e-5) << std::hex << k.rgb;
    EXPECT_NEAR(got.s, k.s, 1e-5) << std::hex << k.rgb;
    EXPECT_NEAR(got.l, k.l, 1e-5) << std::hex << k.rgb;
  }
}

TEST(Theme, SystemFollowsAppearance) {
  Theme light = build_theme(ThemeKind::System, Appearance::Light);
  Theme dark = build_theme(ThemeKind::System, Appearance::Dark);
  EXPECT_FALSE(light.background.has_value());
  // The vibrant appearances go through is_dark like the plain ones, so they must build identical
  // themes.
  EXPECT_EQ(build_theme(ThemeKind::System, Appearance::VibrantLight), light);
  EXPECT_EQ(build_theme(ThemeKind::System, Appearance::VibrantDark), dark);
  EXPECT_FALSE(light == dark);
  EXPECT_EQ(dark.text.l, 0.95f);
  EXPECT_EQ(light.accent.h, 0.5861111f);
  EXPECT_EQ(light.second_accent.a, 0.8f);
  // The system second accent is the accent with alpha 0.8, compared bit for bit.
  EXPECT_TRUE(
      same_bits({light.accent.h, light.accent.s, light.accent.l, 0.8f}, light.second_accent));
}

TEST(Theme, NamedThemesIgnoreAppearance) {
  for (ThemeKind kind : kAllThemeKinds) {
    if (kind == ThemeKind::System) continue;
    Theme t = build_theme(kind, Appearance::Light);
    EXPECT_TRUE(t.background.has_value());
    EXPECT_EQ(t.kind, kind);
    // A named theme ignores the appearance, so the light and dark builds must be equal.
    EXPECT_EQ(t, build_theme(kind, Appearance::Dark));
    // Only darcula has a second accent of its own.
    EXPECT_EQ(same_bits(t.accent, t.second_accent), kind != ThemeKind::Darcula);
  }
  Theme light = build_theme(ThemeKind::Light, Appearance::Light);
  EXPECT_EQ(light.background->l, 1.0f);
}

TEST(Theme, EqualityIsBitwiseAndIncludesKind) {
  Theme a = build_theme(ThemeKind::Darcula, Appearance::Dark);
  Theme b = a;
  EXPECT_EQ(a, b);
  // -0.0f == 0.0f holds as floats, but operator== compares bits through same_bits, so these two
  // themes differ.
  b.danger.h = -0.0f;  // differs from +0.0 only in its bits
  a.danger.h = 0.0f;
  EXPECT_FALSE(a == b);
  b = a;
  b.kind = ThemeKind::Light;
  EXPECT_FALSE(a == b);
  b = a;
  // Whether a background is present counts toward equality on its own, apart from the colours.
  b.background.reset();
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace tavlin_core::theme
