/*
 * Converts colours between HSL and RGB with the usual formulas, keeping every channel in 0..1.
 */
#include "ui/color.h"

#include <cmath>

namespace ui {

namespace {
float hue_to_channel(float p, float q, float t) {
  // The hue offset is wrapped once back into 0..1.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.f / 6) return p + (q - p) * 6 * t;
  if (t < 1.f / 2) return q;
  if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
  return p;
}
}  // namespace

Rgba Hsla::to_rgba() const {
  // Zero saturation is a grey with all three channels equal to `l`.
  if (s == 0) return {l, l, l, a};
  float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  float p = 2 * l - q;
  return {hue_to_channel(p, q, h + 1.f / 3), hue_to_channel(p, q, h),
          hue_to_channel(p, q, h - 1.f / 3), a};
}

Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }

// For example, 0xff0000 gives r=1 and g=b=0, so mx=1, mn=0, l=0.5, s=1 and h=0, which is
// hsla(0,1,0.5,1).
Hsla rgb(uint32_t hex) {
  float r = ((hex >> 16) & 0xff) / 255.f, g = ((hex >> 8) & 0xff) / 255.f, b = (hex & 0xff) / 255.f;
  float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  float l = (mx + mn) / 2, h = 0, s = 0;
  if (mx != mn) {
    float d = mx - mn;
    s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  return {h, s, l, 1};
}

Hsla black() { return {0, 0, 0, 1}; }
Hsla white() { return {0, 0, 1, 1}; }
Hsla transparent() { return {0, 0, 0, 0}; }

}  // namespace ui
