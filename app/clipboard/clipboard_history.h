// The clip history: the plain text the user copies in any program, newest first, kept in
// the `clips` table and in the app-wide ClipboardHistory singleton.
//
//   app.set_global(ClipboardHistory::load(db, limit, pasteboard.change_count()));
//   app.set_global(std::move(pasteboard));
//   auto [tx, rx] = ui::channel<ClipboardChange>();
//   pasteboard.watch([tx](ClipboardChange change) { tx.send(std::move(change)); });
//   launched.watcher = app.spawn(watch_clipboard(app, std::move(rx)));
//   ClipboardHistory::copy_to_pasteboard(app, clip.id);     // puts a clip back
//
// The watcher wakes only when the desktop reports a change: the X clipboard's owner
// changed, or a copy on the Wayland clipboard where the compositor offers data control.
// Every operation runs on the main thread and takes the singleton for change, so its
// observers (the Clipboard accessory) run after the current update. A failed statement
// prints "tavlin: database: …" and the list changes as if it had succeeded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/connection.h"
#include "ui/app.h"
#include "ui/channel.h"
#include "ui/task.h"

namespace tavlin::clipboard {

struct Clip {
  std::string text;                   // exactly as copied, not trimmed
  std::optional<std::string> bundle;  // the id of the program it was copied in
  std::optional<std::string> app;     // that program's name
  std::chrono::system_clock::time_point copied;
  int64_t id = 0;  // its row; negative for a clip whose row could not be stored
  bool operator==(const Clip&) const = default;
};

// Who made a copy: the program whose window owned the X clipboard.
struct Source {
  std::optional<std::string> bundle;
  std::optional<std::string> app;
  bool own = false;  // this program made it
  // The desktop's bridge from the Wayland clipboard holds it (the window manager owns it).
  bool bridged = false;
  // Nobody holds it: the clipboard was cleared, which is no copy.
  bool unowned = false;
  // The bridge took it as an X11 window took the focus: what the Wayland clipboard held then.
  bool at_focus = false;
  bool operator==(const Source&) const = default;
};

// A copy on the Wayland clipboard, seen through the compositor's data control. The protocol
// names no program, so it has no source.
struct WaylandCopy {
  // None: no text offered, a concealed type offered, not written in time or before a newer
  // copy was read, or too long.
  std::optional<std::string> text;
  std::vector<std::string> types;                // its MIME types
  std::chrono::system_clock::time_point copied;  // when the compositor announced it
  bool own = false;                              // our own copy back
};

// What the desktop reports: a Wayland copy, or none when the X clipboard changed owner.
using ClipboardChange = std::optional<WaylandCopy>;

// The selections a copy back took.
struct Written {
  bool clipboard = false;
  bool primary = false;  // asked for, and taken
};

// How copies made in native Wayland programs reach the history.
enum class WaylandReach {
  NotWayland,  // an X11 session
  Watched,     // through the compositor's data control, at once
  Bridged,     // only as the compositor passes them on to X11 programs
};

// The clipboard as the history sees it. The desktop fills it in at launch; tests install a
// stand-in. An empty function means the clipboard is missing here.
struct Pasteboard {
  // Bumped on every change of the clipboard's owner, ours included.
  std::function<int64_t()> change_count;
  // The copy's targets (MIME types and X atom names); none when its owner did not answer.
  std::function<std::optional<std::vector<std::string>>()> types;
  // Its plain text; none when it has none, its owner did not answer, or it is longer than
  // `max_bytes` (such a text is refused without being read whole).
  std::function<std::optional<std::string>(size_t max_bytes)> text;
  // The program whose window owned the clipboard at the latest change.
  std::function<Source()> source;
  // Puts the text on the clipboard as its owner, and with `primary` on the primary selection
  // too (terminals paste it on the paste key): the Wayland ones where they are watched, else
  // the X ones.
  std::function<Written(const std::string&, bool primary)> write_text;
  // Whether synthetic keys may be sent to other programs (XTEST is there).
  std::function<bool(bool prompt)> is_accessibility_trusted;
  // Whether a paste key typed for the user reaches the program in front: not over a native
  // Wayland window. Asked when the Clipboard accessory is entered.
  std::function<bool()> paste_reaches_front;
  // Starts reporting changes to `report`, which may be called on any thread.
  std::function<void(std::function<void(ClipboardChange)> report)> watch;
  // Takes in the X clipboard's changes the server has already announced, so that they are
  // looked at before a Wayland copy that the compositor made from one of them.
  std::function<void()> catch_up;
  WaylandReach wayland = WaylandReach::NotWayland;
};

// This program as the source of a copy made while its panel is active.
inline constexpr std::string_view kOwnBundle = "no.vemra.tavlin";
inline constexpr std::string_view kOwnName = "Tavlin";

// Targets that mark a copy never to be recorded: the nspasteboard.org convention, and the
// hint KeePassXC and KDE's password tools set.
inline constexpr std::array<std::string_view, 4> kConcealedTypes = {
    "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
    "org.nspasteboard.AutoGeneratedType", "x-kde-passwordManagerHint"};

// The largest text recorded, in UTF-8 bytes.
inline constexpr size_t kMaxClipBytes = 1024 * 1024;

// How long after an X clipboard change a Wayland copy may be the compositor's bridge of it.
inline constexpr ui::Duration kBridgeWindow = std::chrono::seconds(5);

struct ClipboardHistory {
  std::optional<int64_t> own_change;  // the change count of our own latest copy
  std::vector<Clip> clips;            // newest first, at most clipboard_limit
  int64_t change_count = 0;           // the clipboard's change count last seen
  // Bumped whenever `clips` changes, so that views skip work when nothing did.
  uint64_t revision = 0;

  // The X clipboard's latest copy not yet matched by a Wayland copy: the compositor bridges
  // an X11 copy to the Wayland clipboard, and that copy is the same one. A clearing is no
  // copy and leaves it be. Its text is known by a hash, or unknown when it was not read
  // (concealed, paused, no answer).
  struct XChange {
    std::optional<size_t> text_hash;
    ui::Instant at;
  };
  std::optional<XChange> x_change;

  // Where Wayland copies reach us only as the compositor hands them to X11: it hands over
  // what the Wayland clipboard holds, also when nothing was copied (wlroots does at every
  // X11 focus, the first time with a copy from before launch). Whether the clipboard has
  // changed since launch (a handing over again is no change), and the text handed over
  // last (none once the clipboard changed otherwise), tell such a handing over from a copy.
  bool changed_since_launch = false;
  std::optional<size_t> handed_over;

  // The history at launch: the newest `limit` clips. `change_count` is the clipboard's
  // count now, so that what it held before launch is never recorded.
  static ClipboardHistory load(const tavlin_store::Connection& db, uint64_t limit,
                               int64_t change_count);

  // Adds a copied text: the same text moves to the front with a new time and keeps its
  // first source; a new text is stored and the oldest beyond the limit are dropped.
  static void record(
      ui::App& app, std::string text, std::optional<std::string> bundle,
      std::optional<std::string> app_name,
      std::chrono::system_clock::time_point copied = std::chrono::system_clock::now());
  // Puts the clip on the clipboard, and with `primary` on the primary selection too, and
  // moves it to the front; the watcher does not record it again, whatever the primary
  // selection did. Nothing written when the clipboard refused it (or there is no such clip).
  static Written copy_to_pasteboard(ui::App& app, int64_t id, bool primary = false);
  // Deletes the clip from the table and the list, leaving no trace in the file.
  static void delete_clip(ui::App& app, int64_t id);
  static void clear(ui::App& app);
  // Keeps only the newest `limit` rows and clips (the Settings page's "Clips to keep").
  static void set_limit(ui::App& app, const tavlin_store::Connection& db, uint64_t limit);
};

// Milliseconds since the Unix epoch as a wall-clock time; a negative value is the epoch.
std::chrono::system_clock::time_point clip_time(int64_t copied_ms);
// A wall-clock time as stored: milliseconds since the epoch, 0 before it.
int64_t clip_millis(std::chrono::system_clock::time_point time);

// Whether the text is only Unicode White_Space (or empty).
bool is_blank(std::string_view text);

// Looks at the X clipboard: records its new copy when it passes every filter.
void watch_tick(ui::App& app);

// A copy on the Wayland clipboard: once the X clipboard's changes already announced are
// taken in, recorded without a source when it passes the same filters and is neither our
// own nor the compositor's bridge of an X11 copy.
void wayland_copy(ui::App& app, WaylandCopy copy);

// The watcher: handles each change reported, for as long as the application runs.
ui::Task<void> watch_clipboard(ui::App& app, ui::Receiver<ClipboardChange> changes);

}  // namespace tavlin::clipboard
