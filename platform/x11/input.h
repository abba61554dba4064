// Synthetic keyboard input through the XTEST extension.
#pragma once

#include "platform/x11/connection.h"

namespace tavlin_platform::input {

// Whether this process may post keyboard events: the server offers XTEST.
bool accessibility_trusted(x11::Connection& conn);

// Posts Shift+Insert (down, down, up, up) to whatever window has the keyboard focus: the
// one paste key that terminals (xterm, urxvt, VTE, Konsole, kitty, Alacritty: the PRIMARY
// selection) and other programs (GTK, Qt, Tk, Java, Firefox, Electron: CLIPBOARD) share,
// where Ctrl+V in a terminal quotes the next key. So the text to paste must be in both
// selections. False when the server has no XTEST or no key produces Shift or Insert.
bool post_paste(x11::Connection& conn);

}  // namespace tavlin_platform::input
