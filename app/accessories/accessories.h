// The six accessories as the shell builds them at launch: their views, text fields and
// restored state. Each accessory's own behaviour grows in its own files.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accessories/calculator.h"
#include "app/accessories/code_tools/code_tools.h"
#include "app/accessories/clipboard/clipboard.h"
#include "app/accessories/calendar/calendar.h"
#include "app/accessories/contacts/contacts.h"
#include "app/accessories/fields.h"
#include "app/accessories/notepad/notepad.h"
#include "app/clipboard/clipboard_history.h"
#include "core/accessory/accessory.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin {

// Builds the six accessories in their fixed order: Notepad, Calculator, Code tools,
// Clipboard, Calendar, Contacts.
std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> build_accessories(ui::App& app);

namespace accessories {


}  // namespace accessories
}  // namespace tavlin
