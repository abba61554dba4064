// SIGTERM and SIGINT quit the way "Quit Tavlin" does, through the panel commands, so the
// current accessory is left (and its pending saves written) before the process ends.
#pragma once

#include "app/panel/panel_command.h"

namespace tavlin {

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later.
// Call first in main, before any other thread exists.
void block_quit_signals();

// Starts a thread that waits for those signals and sends Quit for each.
void forward_quit_signals(ui::Sender<PanelCommand> commands);

}  // namespace tavlin
