// The end of the X server (the user logs out, the server dies) ends the program: Qt's X11
// plugin finds its connection broken, warns "The X11 connection broke (error N). Did the
// X11 server die?" and exits with status 1 there and then. No event, signal or return from
// the event loop comes first, so what the program still has to write is written from that
// warning, the last moment the program has.
#pragma once

#include <functional>

namespace tavlin_platform::x11 {

// From now on `last_writes` runs once, on the main thread, when Qt is about to end the
// program for its broken X connection, after the warning is written. By then nothing on X
// can be reached: it must write what is pending to disk and touch no window. An empty
// function ends this.
void write_before_connection_loss_exit(std::function<void()> last_writes);

}  // namespace tavlin_platform::x11
