/*
 * Finds the keycodes for Shift and Insert through a keysym table allocated for this one call. It
 * then sends four XTEST fake key events on the given connection and waits until the server has
 * handled them.
 */
#include "platform/x11/input.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace tavlin_platform::input {

namespace {

// The first keycode that produces `sym` in the current keymap, 0 when none does.
xcb_keycode_t keycode_for(xcb_key_symbols_t* syms, xcb_keysym_t sym) {
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
  if (!codes) return 0;
  xcb_keycode_t k = codes[0];
  std::free(codes);
  // The list is terminated by XCB_NO_SYMBOL, so an empty list also yields 0.
  return k == XCB_NO_SYMBOL ? 0 : k;
}

}  // namespace

bool accessibility_trusted(x11::Connection& conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_test_id);
  return ext && ext->present;
}

bool post_paste(x11::Connection& conn) {
  if (!accessibility_trusted(conn)) return false;
  xcb_connection_t* c = conn.get();
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  xcb_keycode_t insert = keycode_for(syms, 0xff63);  // Insert
  xcb_keycode_t shift = keycode_for(syms, 0xffe1);   // Shift_L
  xcb_key_symbols_free(syms);
  if (insert == 0 || shift == 0) return false;
  auto fake = [&](uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  fake(XCB_KEY_PRESS, shift);
  fake(XCB_KEY_PRESS, insert);
  fake(XCB_KEY_RELEASE, insert);
  fake(XCB_KEY_RELEASE, shift);
  // Without this round trip the events could still sit in the output buffer when the caller goes
  // on.
  conn.sync();
  return true;
}

}  // namespace tavlin_platform::input
