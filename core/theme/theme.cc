/*
 * Maps theme kinds to text ids and back, converts 24-bit RGB values to the toolkit's HSLA colour,
 * and builds a Theme. The system theme comes from a fixed palette chosen by light or dark
 * appearance and has no background. Each named theme comes from nine RGB values through
 * theme_from_rgb and always has a background. Equality compares the kind, whether a background is
 * present and every colour by its float bits. global_theme reads the Theme stored as an app global
 * and calls fatal when none is stored.
 */
#include "core/theme/theme.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/diagnostic.h"
#include "ui/app.h"

namespace tavlin_core::theme {

std::string_view theme_id(ThemeKind kind) {
  switch (kind) {
    case ThemeKind::System:
      return "system";
    case ThemeKind::TokyoNight:
      return "tokyo-night";
    case ThemeKind::Material:
      return "material";
    case ThemeKind::Palenight:
      return "palenight";
    case ThemeKind::Darcula:
      return "darcula";
    case ThemeKind::Light:
      return "light";
  }
  // Reached only for a value outside the enumerators, which maps to the system id.
  return "system";
}

std::optional<ThemeKind> parse_theme_id(std::string_view id) {
  // Scans kAllThemeKinds against theme_id, so exactly the ids theme_id produces are accepted; any
  // other text, including an empty one, yields nullopt.
  for (ThemeKind kind : kAllThemeKinds)
    if (theme_id(kind) == id) return kind;
  return std::nullopt;
}

bool is_dark(Appearance appearance) {
  return appearance == Appearance::Dark || appearance == Appearance::VibrantDark;
}

bool same_bits(const Hsla& a, const Hsla& b) {
  // Comparing representations means +0.0 and -0.0 differ, and two NaNs with identical bits are
  // equal, unlike with float ==.
  return std::bit_cast<uint32_t>(a.h) == std::bit_cast<uint32_t>(b.h) &&
         std::bit_cast<uint32_t>(a.s) == std::bit_cast<uint32_t>(b.s) &&
         std::bit_cast<uint32_t>(a.l) == std::bit_cast<uint32_t>(b.l) &&
         std::bit_cast<uint32_t>(a.a) == std::bit_cast<uint32_t>(b.a);
}

bool Theme::operator==(const Theme& o) const {
  if (kind != o.kind || background.has_value() != o.background.has_value()) return false;
  if (background && !same_bits(*background, *o.background)) return false;
  return same_bits(text, o.text) && same_bits(muted, o.muted) && same_bits(border, o.border) &&
         same_bits(selection, o.selection) && same_bits(surface, o.surface) &&
         same_bits(accent, o.accent) && same_bits(second_accent, o.second_accent) &&
         same_bits(danger, o.danger);
}

Hsla rgb_to_hsla(uint32_t rgb) {
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; any bits above 23 are masked
  // off. Each channel is scaled to the range 0 to 1.
  const float r = static_cast<float>((rgb >> 16) & 0xff) / 255.0f;
  const float g = static_cast<float>((rgb >> 8) & 0xff) / 255.0f;
  const float b = static_cast<float>(rgb & 0xff) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float d = max - min;
  const float l = (max + min) / 2.0f;

  float s = 0.0f;
  // Black (l = 0) and white (l = 1) keep saturation 0, so neither denominator can be zero. For
  // 0xff0000: d = 1 and l = 0.5, which is not below 0.5, so s = 1 / (2 - 1) = 1.
  if (l != 0.0f && l != 1.0f) s = l < 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);

  float h = 0.0f;
  if (d != 0.0f) {
    // A tie for the maximum resolves to red, then green. fmod keeps the sign of (g - b), so it is
    // wrapped into the range 0 to 6. For 0xff00ff: (0 - 1) / 1 = -1, wrapped to 5, giving h = 5/6.
    if (max == r) {
      float m = std::fmod((g - b) / d, 6.0f);
      if (m < 0.0f) m += 6.0f;
      h = m / 6.0f;
    } else if (max == g) {
      // For 0x00ff00: (0 - 0) / 1 + 2 = 2, and 2 / 6 = 1/3.
      h = ((b - r) / d + 2.0f) / 6.0f;
    } else {
      h = ((r - g) / d + 4.0f) / 6.0f;
    }
  }
  return Hsla{h, s, l, 1.0f};
}

// The array is read in Theme field order, and the background is always set, which sets every named
// theme apart from the system one.
Theme theme_from_rgb(ThemeKind kind, const std::array<uint32_t, 9>& rgb) {
  Theme theme;
  theme.background = rgb_to_hsla(rgb[0]);
  theme.text = rgb_to_hsla(rgb[1]);
  theme.muted = rgb_to_hsla(rgb[2]);
  theme.border = rgb_to_hsla(rgb[3]);
  theme.selection = rgb_to_hsla(rgb[4]);
  theme.surface = rgb_to_hsla(rgb[5]);
  theme.accent = rgb_to_hsla(rgb[6]);
  theme.second_accent = rgb_to_hsla(rgb[7]);
  theme.danger = rgb_to_hsla(rgb[8]);
  theme.kind = kind;
  return theme;
}

namespace {

constexpr float kBlueHue = 0.5861111f;  // 211 degrees

// Leaves background empty, so the panel shows the backdrop. The accents are the same for both
// appearances, and the second accent differs only in alpha.
Theme system_theme(Appearance appearance) {
  Theme t;
  t.kind = ThemeKind::System;
  t.accent = {kBlueHue, 1, 0.55f, 1};
  t.second_accent = {kBlueHue, 1, 0.55f, 0.8f};
  // VibrantDark counts as dark and VibrantLight as light.
  if (is_dark(appearance)) {
    t.text = {0, 0, 0.95f, 1};
    t.muted = {0, 0, 0.95f, 0.55f};
    t.border = {0, 0, 1, 0.1f};
    t.selection = {0, 0, 1, 0.12f};
    t.surface = {0, 0, 1, 0.06f};
    t.danger = {0, 0.85f, 0.65f, 1};
  } else {
    t.text = {0, 0, 0.1f, 1};
    t.muted = {0, 0, 0.1f, 0.55f};
    t.border = {0, 0, 0, 0.1f};
    t.selection = {0, 0, 0, 0.08f};
    t.surface = {0, 0, 0, 0.04f};
    t.danger = {0, 0.75f, 0.45f, 1};
  }
  return t;
}

}  // namespace

// The appearance is used only for ThemeKind::System; each named case passes just its kind and its
// nine fixed values.
Theme build_theme(ThemeKind kind, Appearance appearance) {
  switch (kind) {
    case ThemeKind::System:
      return system_theme(appearance);
    case ThemeKind::TokyoNight:
      return theme_from_rgb(kind, {0x1a1b26, 0xc0caf5, 0x737aa2, 0x292e42, 0x283457, 0x1f2335,
                                   0x7aa2f7, 0x7aa2f7, 0xf7768e});
    case ThemeKind::Material:
      return theme_from_rgb(kind, {0x263238, 0xeeffff, 0x78909c, 0x37474f, 0x2f4a50, 0x2e3c43,
                                   0x80cbc4, 0x80cbc4, 0xff5370});
    case ThemeKind::Palenight:
      return theme_from_rgb(kind, {0x292d3e, 0xa6accd, 0x676e95, 0x3a3f58, 0x444267, 0x32374d,
                                   0xc792ea, 0xc792ea, 0xff5370});
    case ThemeKind::Darcula:
      // Darcula is the only table whose eighth value (second_accent) differs from its seventh
      // (accent).
      return theme_from_rgb(kind, {0x2b2b2b, 0xa9b7c6, 0x808080, 0x3c3f41, 0x214283, 0x353739,
                                   0xcc7832, 0x4a88c7, 0xff6b68});
    case ThemeKind::Light:
      return theme_from_rgb(kind, {0xffffff, 0x1f2328, 0x6e7781, 0xe4e4e7, 0xeaeaec, 0xf4f4f5,
                                   0x2563eb, 0x2563eb, 0xd1242f});
  }
  // Reached only for a value outside the enumerators, which falls back to the system theme for the
  // appearance.
  return system_theme(appearance);
}

const Theme& global_theme(ui::App& app) {
  const Theme* theme = app.try_global<Theme>();
  // A missing Theme is treated as a fatal ordering error rather than answered with a default
  // theme.
  if (!theme) tavlin_base::fatal("the theme is read before launch set it");
  return *theme;
}

}  // namespace tavlin_core::theme
