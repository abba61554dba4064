// What bare_panel and open_probe share: finding a key on the X keyboard map, and the
// nearest-rank percentile the panel's own latency report uses.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tavlin_bench {

// The first key code that carries `sym` at any level; 0 when none does.
inline xcb_keycode_t keycode_of(xcb_connection_t* c, xcb_keysym_t sym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* reply = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  xcb_keycode_t found = 0;
  for (int k = 0; k < count && !found; ++k)
    for (int i = 0; i < reply->keysyms_per_keycode; ++i)
      if (syms[k * reply->keysyms_per_keycode + i] == sym) {
        found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        break;
      }
  std::free(reply);
  return found;
}

// The p-th percentile (0 < p <= 100) of a non-empty sample, nearest rank.
inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size()) + 0.999999);
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace tavlin_bench
