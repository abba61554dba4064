// Colours: HSLA (each channel 0..1) as the views write them, RGBA for backends.
#pragma once

#include <cstdint>

namespace ui {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Hsla {
  float h = 0, s = 0, l = 0, a = 0;
  friend bool operator==(const Hsla&, const Hsla&) = default;

  Rgba to_rgba() const;
  bool is_transparent() const { return a <= 0; }
  Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
};

Hsla hsla(float h, float s, float l, float a);
// 0xRRGGBB, opaque.
Hsla rgb(uint32_t hex);
Hsla black();
Hsla white();
Hsla transparent();

}  // namespace ui
