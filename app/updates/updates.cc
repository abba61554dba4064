/*
 * Reads the app-wide update state and replaces it, and stops the program when the state is read
 * before anything stored it.
 */
#include "app/updates/updates.h"

#include "base/diagnostic.h"

namespace tavlin::updates {

const Updates& Updates::global(ui::App& app) {
  const Updates* updates = app.try_global<Updates>();
  if (!updates) tavlin_base::fatal("the update state is read before launch set it");
  return *updates;
}

void Updates::set(ui::App& app, Updates value) {
  app.set_global<Updates>(std::move(value));
  // Redraws every window so that rows drawn from the state show the new one.
  app.refresh_windows();
}

}  // namespace tavlin::updates
