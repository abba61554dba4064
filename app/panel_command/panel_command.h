// The commands that drive the panel, and the app-wide values that send them.
#pragma once

#include <cstdint>

#include "ui/channel.h"
#include "ui/executor.h"

namespace tavlin {

// One request to the panel command task. Toggle and Show carry the instant the request
// was made; the open latency of that show is measured from it. Blur is a focus loss: it
// hides only when the panel is still inactive once the task gets to it, since on X11 the
// focus can leave and come back in one burst (a tray menu's ungrab just before the
// panel's own focus-in).
struct PanelCommand {
  enum class Kind : uint8_t { Toggle, Show, Hide, Paste, Refocus, Quit, Blur };
  Kind kind = Kind::Hide;
  ui::Instant requested{};

  static PanelCommand toggle(ui::Instant at) { return {Kind::Toggle, at}; }
  static PanelCommand show(ui::Instant at) { return {Kind::Show, at}; }
  static PanelCommand hide() { return {Kind::Hide, {}}; }
  static PanelCommand paste() { return {Kind::Paste, {}}; }
  static PanelCommand refocus() { return {Kind::Refocus, {}}; }
  static PanelCommand quit() { return {Kind::Quit, {}}; }
  static PanelCommand blur() { return {Kind::Blur, {}}; }
  friend bool operator==(const PanelCommand&, const PanelCommand&) = default;
};

// App-wide: one sending side of the command channel. Senders ignore a failed send.
struct PanelCommands {
  ui::Sender<PanelCommand> sender;
};

namespace workbench {
// While any request holds it (a system dialog has focus on the panel's behalf), focus loss
// keeps the panel open. A count of holds, so that one request ending cannot release
// another's.
struct KeepOpen {
  uint32_t value = 0;
};
}  // namespace workbench

}  // namespace tavlin
