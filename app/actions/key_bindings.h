// The panel's two fixed key tables. They are installed once at launch, the panel table
// first, and rely on the toolkit's precedence (deeper key context first, then the binding
// added later) so that, for example, Escape in a one-line field first clears the field and
// only an empty field lets it through to tavlin::HidePanel.
//
// On Linux `cmd` in these tables is the Ctrl key, like `ctrl`; where both name one key
// (ctrl-a and cmd-a in an editor) the later row wins, so cmd-a stays select-all. The editing
// keys are the Linux ones: Ctrl+Left/Right by word, Ctrl+Backspace deletes a word, Home/End
// the line's ends, Ctrl+Home/End the text's, Ctrl+Y redo; the rows that differ from the
// Mac's say so.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/actions/actions.h"
#include "ui/app.h"
#include "ui/keymap.h"

namespace tavlin {

// Panel-wide and accessory commands (49 bindings, in table order).
std::vector<ui::KeyBinding> panel_key_bindings();
// Text editing in every field (55 bindings, in table order).
std::vector<ui::KeyBinding> editor_key_bindings();

// A binding of `action` in the context "Editor".
template <class A>
ui::KeyBinding editor_binding(std::string_view keystroke, A action) {
  return ui::KeyBinding::make(keystroke, std::move(action), "Editor");
}

// Registers the actions and adds both tables to the app's key map, in order.
void install_key_bindings(ui::App& app);

}  // namespace tavlin
