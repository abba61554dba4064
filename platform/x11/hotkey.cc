#include "platform/x11/hotkey.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/key_codes.h"

namespace tavlin_platform::hotkey {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<uint8_t> modifier_named(std::string_view token) {
  std::string t = lower(token);
  if (t == "alt" || t == "option") return Alt;
  if (t == "ctrl" || t == "control") return Control;
  if (t == "cmd" || t == "command" || t == "super" || t == "cmdorctrl" || t == "cmdorcontrol" ||
      t == "commandorctrl" || t == "commandorcontrol")
    return Command;
  if (t == "shift") return Shift;
  return std::nullopt;
}

std::string unrecognised(std::string_view token) {
  return "\"" + std::string(token) + "\" is not a recognised key for a hot key";
}

std::string invalid_format(std::string_view text) {
  return "invalid hot key \"" + std::string(text) +
         "\": modifiers come first, then exactly one main key";
}

Hotkey make(uint8_t modifiers, const KeyName& key) {
  return {modifiers, std::string(key.name), key.evdev,
          (static_cast<uint32_t>(modifiers) << 16) | static_cast<uint32_t>(key.evdev)};
}

}  // namespace

tavlin_base::Expected<Hotkey, std::string> parse_hotkey(std::string_view text) {
  if (text.find('+') == std::string_view::npos) {
    auto key = key_by_name(text);
    if (!key) return unrecognised(text);
    return make(0, *key);
  }
  uint8_t modifiers = 0;
  std::optional<KeyName> key;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view token =
        trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (token.empty()) return "Found empty token while parsing hotkey: " + std::string(text);
    if (key) return invalid_format(text);
    if (auto m = modifier_named(token)) {
      modifiers |= *m;
    } else if (auto k = key_by_name(token)) {
      key = k;
    } else {
      return unrecognised(token);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return invalid_format(text);
  return make(modifiers, *key);
}

// ---- manager

tavlin_base::Expected<std::unique_ptr<Manager>, std::string> Manager::create(Handler handler,
                                                                             const char* display) {
  auto conn = x11::Connection::open(display);
  if (!conn) return std::string("cannot connect to the X display");
  return std::unique_ptr<Manager>(new Manager(std::move(conn), std::move(handler)));
}

Manager::Manager(std::unique_ptr<x11::Connection> conn, Handler handler)
    : conn_(std::move(conn)), handler_(std::move(handler)) {
  xcb_connection_t* c = conn_->get();
  // Without detectable auto-repeat a held key arrives as release/press pairs with one
  // timestamp, which tells a repeat from a press whose release we never got (KeyState).
  if (auto* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr)) {
    if (use->supported) {
      uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
      std::free(xcb_xkb_per_client_flags_reply(
          c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, 0, 0, 0, 0), nullptr));
    }
    std::free(use);
  }
  read_modifier_mapping();
  if (QCoreApplication::instance()) {
    notifier_ = std::make_unique<QSocketNotifier>(conn_->fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch_events(); });
  }
}

Manager::~Manager() {
  *alive_ = false;
  notifier_.reset();
  for (const Grab& g : grabs_) ungrab(g);
  // A new manager may grab the same key at once.
  conn_->sync();
}

// Which of Mod1..Mod5 carry Alt, Super and the locks depends on the keymap.
void Manager::read_modifier_mapping() {
  xcb_connection_t* c = conn_->get();
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  auto keycodes_of = [&](xcb_keysym_t sym) {
    std::vector<xcb_keycode_t> out;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym)) {
      for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
      std::free(codes);
    }
    return out;
  };
  const auto alt = keycodes_of(0xffe9);     // Alt_L
  const auto super = keycodes_of(0xffeb);   // Super_L
  const auto num = keycodes_of(0xff7f);     // Num_Lock
  const auto scroll = keycodes_of(0xff14);  // Scroll_Lock
  xcb_key_symbols_free(syms);

  alt_mask_ = XCB_MOD_MASK_1;
  super_mask_ = XCB_MOD_MASK_4;
  num_lock_mask_ = XCB_MOD_MASK_2;
  scroll_lock_mask_ = 0;
  auto* map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!map) return;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
  int per = map->keycodes_per_modifier;
  auto row_holding = [&](const std::vector<xcb_keycode_t>& wanted) -> uint16_t {
    for (int row = 3; row < 8; ++row)  // Mod1..Mod5
      for (int i = 0; i < per; ++i)
        for (xcb_keycode_t k : wanted)
          if (k != 0 && codes[row * per + i] == k) return static_cast<uint16_t>(1u << row);
    return 0;
  };
  if (uint16_t m = row_holding(alt)) alt_mask_ = m;
  if (uint16_t m = row_holding(super)) super_mask_ = m;
  if (uint16_t m = row_holding(num)) num_lock_mask_ = m;
  scroll_lock_mask_ = row_holding(scroll);
  std::free(map);
}

tavlin_base::Status<std::string> Manager::register_hotkey(const Hotkey& hotkey) {
  xcb_connection_t* c = conn_->get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  int keycode = hotkey.evdev + 8;
  if (keycode < setup->min_keycode || keycode > setup->max_keycode)
    return "Unknown scancode for " + hotkey.key;

  uint16_t mask = 0;
  if (hotkey.modifiers & Alt) mask |= alt_mask_;
  if (hotkey.modifiers & Control) mask |= XCB_MOD_MASK_CONTROL;
  if (hotkey.modifiers & Command) mask |= super_mask_;
  if (hotkey.modifiers & Shift) mask |= XCB_MOD_MASK_SHIFT;

  // A grab matches the exact modifier state, so every lock combination is grabbed too.
  std::vector<xcb_void_cookie_t> cookies;
  for (uint16_t lock : lock_combinations())
    cookies.push_back(xcb_grab_key_checked(c, 0, conn_->root(), mask | lock,
                                           static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
  bool failed = false;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
      failed = true;
      std::free(e);
    }
  }
  Grab grab{hotkey, static_cast<uint8_t>(keycode), mask, {}};
  if (failed) {
    // Grabs that did succeed are ours and must not outlive the failure.
    ungrab(grab);
    // Wait until the server has dropped them, so the key is free when this returns.
    conn_->sync();
    return "another program already uses this key";
  }
  grabs_.push_back(grab);
  // Replies read while registering may have queued events the notifier will not see.
  if (notifier_)
    QMetaObject::invokeMethod(
        notifier_.get(), [this] { dispatch_events(); }, Qt::QueuedConnection);
  return {};
}

void Manager::unregister_hotkey(const Hotkey& hotkey) {
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->hotkey == hotkey) {
      ungrab(*it);
      grabs_.erase(it);
      conn_->sync();
      return;
    }
  }
}

std::vector<uint16_t> Manager::lock_combinations() const {
  std::vector<uint16_t> locks{0};
  for (uint16_t lock :
       {static_cast<uint16_t>(XCB_MOD_MASK_LOCK), num_lock_mask_, scroll_lock_mask_}) {
    if (lock == 0) continue;
    size_t n = locks.size();
    for (size_t i = 0; i < n; ++i) locks.push_back(locks[i] | lock);
  }
  return locks;
}

void Manager::ungrab(const Grab& grab) {
  // Ungrabbing with AnyModifier would also end grabs of the same key by this connection
  // under other modifiers, so each lock combination goes one by one.
  for (uint16_t lock : lock_combinations())
    xcb_ungrab_key(conn_->get(), grab.keycode, conn_->root(), grab.mask | lock);
}

bool KeyState::press(uint32_t time) {
  const bool repeat = repeat_at_ == time;
  repeat_at_.reset();
  down_ = true;
  return !repeat;
}

bool KeyState::release(uint32_t time, std::optional<uint32_t> next_press) {
  // Also when the repeat's press comes in a later read: it still carries this time.
  repeat_at_ = time;
  if (next_press == time || !down_) return false;
  down_ = false;
  return true;
}

int Manager::fd() const { return conn_->fd(); }

void Manager::dispatch_events() {
  const uint16_t locks = XCB_MOD_MASK_LOCK | num_lock_mask_ | scroll_lock_mask_;
  // An event read ahead of its turn: the one behind a release, to tell a repeat.
  xcb_generic_event_t* next = nullptr;
  for (;;) {
    xcb_generic_event_t* e = next ? std::exchange(next, nullptr) : xcb_poll_for_event(conn_->get());
    if (!e) break;
    uint8_t type = e->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
      bool pressed = type == XCB_KEY_PRESS;
      std::optional<uint32_t> next_press;
      if (!pressed) {
        next = xcb_poll_for_event(conn_->get());
        if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
          auto* n = reinterpret_cast<xcb_key_press_event_t*>(next);
          if (n->detail == k->detail) next_press = n->time;
        }
      }
      for (Grab& g : grabs_) {
        if (g.keycode != k->detail) continue;
        if (pressed && (k->state & ~locks) != g.mask) continue;
        if (pressed ? !g.state.press(k->time) : !g.state.release(k->time, next_press)) continue;
        HotkeyEvent ev{g.hotkey.id, pressed, std::chrono::steady_clock::now()};
        // The handler may unregister keys or drop this manager.
        std::weak_ptr<bool> alive = alive_;
        Handler h = handler_;
        if (h) h(ev);
        if (alive.expired() || !*alive.lock()) {
          std::free(next);
          std::free(e);
          return;
        }
        break;
      }
    }
    std::free(e);
  }
  // A lost server leaves the socket readable for good; stop watching it.
  if (notifier_ && xcb_connection_has_error(conn_->get())) notifier_->setEnabled(false);
}

}  // namespace tavlin_platform::hotkey
