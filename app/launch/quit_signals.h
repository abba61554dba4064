// SIGTERM and SIGINT. Once launched, Tavlin quits on them the way "Quit Tavlin" does,
// through the panel commands, so the current accessory is left (and its pending saves
// written) before the process ends.
//
// During launch there is no command task yet, and launch only ever writes what a sudden
// end cannot leave half done (the database changes inside transactions; the lock file and
// the first scratch note start empty). So a signal then ends the process at once, with
// the shell's status for a signal death, 128 + the signal: a slow launch (a huge input, a
// font configuration that never loads) stays stoppable without SIGKILL, and the caller
// can tell an interrupted start from a clean quit (0).
#pragma once

#include "app/panel_command/panel_command.h"

namespace tavlin {

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later, and
// starts the one thread that takes them; until forward_quit_signals, it ends the
// process. Call first in main, before any other thread exists.
void watch_quit_signals();

// From now on each of those signals sends Quit on `commands`; once that channel's
// receiver is gone they are left pending.
void forward_quit_signals(ui::Sender<PanelCommand> commands);

}  // namespace tavlin
