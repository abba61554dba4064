/*
 * Reaches the app-wide Settings and Database kept as app globals, stopping the program when either
 * is missing. Every settings change goes through change_record, so the global is replaced only
 * when the record really differs.
 */
#include "core/settings/global.h"

#include "base/diagnostic.h"
#include "ui/app.h"

namespace tavlin_core::settings {

const Settings& global_settings(ui::App& app) {
  const Settings* settings = app.try_global<Settings>();
  if (!settings) tavlin_base::fatal("the settings are read before launch set them");
  return *settings;
}

Database& global_database(ui::App& app) {
  Database* db = app.try_global<Database>();
  if (!db) tavlin_base::fatal("the database is used before launch opened it");
  return *db;
}

// change_record has already saved the new record when it returns one. A change that leaves the
// record equal writes nothing, and set_global is never called for it.
void change_settings(ui::App& app, const std::function<void(Settings&)>& change) {
  if (auto changed = change_record(global_settings(app), change, global_database(app)))
    app.set_global<Settings>(std::move(*changed));
}

}  // namespace tavlin_core::settings
