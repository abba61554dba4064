#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/color.h"

namespace ui {
class App;
}

namespace tavlin_core::theme {

// The six themes, in the order the Settings page offers them.
enum class ThemeKind : uint8_t { System, TokyoNight, Material, Palenight, Darcula, Light };

inline constexpr std::array<ThemeKind, 6> kAllThemeKinds = {
    ThemeKind::System,    ThemeKind::TokyoNight, ThemeKind::Material,
    ThemeKind::Palenight, ThemeKind::Darcula,    ThemeKind::Light};

// "system", "tokyo-night", "material", "palenight", "darcula", "light".
std::string_view theme_id(ThemeKind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<ThemeKind> parse_theme_id(std::string_view id);

// A window's appearance as the desktop reports it.
enum class Appearance : uint8_t { Light = 0, VibrantLight = 1, Dark = 2, VibrantDark = 3 };

bool is_dark(Appearance appearance);

// The toolkit's colour: hue (a fraction of a turn), saturation, lightness, alpha.
using Hsla = ui::Hsla;

// Bit-for-bit equality, so that rebuilding an unchanged theme never counts as a change.
bool same_bits(const Hsla& a, const Hsla& b);

struct Theme {
  std::optional<Hsla> background;  // absent: the panel shows the translucent backdrop
  Hsla text;
  Hsla muted;
  Hsla border;
  Hsla selection;
  Hsla surface;
  Hsla accent;
  Hsla second_accent;
  Hsla danger;
  ThemeKind kind = ThemeKind::System;

  // Same kind, same presence of a background, and every colour identical bit for bit.
  bool operator==(const Theme& other) const;
};

// The system theme for the appearance, or a named theme (the appearance then ignored).
Theme build_theme(ThemeKind kind, Appearance appearance);

// A named theme from nine 24-bit RGB values in field order (background first).
Theme theme_from_rgb(ThemeKind kind, const std::array<uint32_t, 9>& rgb);

// One 24-bit RGB value (red in the high byte) as an opaque HSLA colour.
Hsla rgb_to_hsla(uint32_t rgb);

// The app-wide theme; every view reads it when it draws. Stops the program when
// launch has not set it yet.
const Theme& global_theme(ui::App& app);

}  // namespace tavlin_core::theme
