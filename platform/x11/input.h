// Synthetic keyboard input through the XTEST extension.
#pragma once

#include "platform/x11/connection.h"

namespace tavlin_platform::input {

// Whether this process may post keyboard events: the server offers XTEST.
bool accessibility_trusted(x11::Connection& conn);

// Posts Ctrl+V (down, down, up, up) to whatever window has the keyboard focus. False when
// the server has no XTEST or no key produces "v".
bool post_paste(x11::Connection& conn);

}  // namespace tavlin_platform::input
