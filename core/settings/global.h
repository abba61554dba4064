#pragma once

#include <functional>

#include "core/settings/settings.h"

namespace ui {
class App;
}

namespace tavlin_core::settings {

// The app-wide settings and database; both stop the program when read before
// launch has set them.
const Settings& global_settings(ui::App& app);
Database& global_database(ui::App& app);

// The one way settings change: apply `change` to a copy and, only when it differs,
// save every key, replace the singleton, and then let its observers run (they see
// the new record).
void change_settings(ui::App& app, const std::function<void(Settings&)>& change);

}  // namespace tavlin_core::settings
