// What the hot-key recorder makes of a keystroke pressed in the panel: the hot-key text in
// the code names that parse_hotkey reads ("ctrl+alt+Space", "cmd+KeyK" with cmd the Super
// key, "F5"), a cancel, or a keystroke to swallow or let through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/keystroke.h"

namespace tavlin::hotkeys {

struct RecordedKeystroke {
  enum Kind {
    PassThrough,  // a lone modifier: goes on as usual
    Swallow,      // no name, or not enough modifiers: the recording goes on
    Cancel,       // plain Escape
    Accept,       // `text` is the new hot key
  };
  Kind kind = Swallow;
  std::string text;
};

RecordedKeystroke record_keystroke_text(const ui::Keystroke& keystroke);

// The code name of a keystroke's key ("a" → "KeyA", "f05" → "F5", "up" → "ArrowUp"); none
// for keys a hot key can't name.
std::optional<std::string> recorder_key_name(std::string_view key);

}  // namespace tavlin::hotkeys
