// The app-wide update state. Checking, downloading and installing come with the updater;
// launch installs the first value.
#pragma once

#include <optional>
#include <string>

#include "ui/app.h"

namespace tavlin::updates {

struct Release {
  std::string version;
  std::string url;
  std::string notes;
  std::string sha256;
};

struct Updates {
  enum class State { Idle, Checking, UpToDate, Available, Installing, Installed, Failed };
  State state = State::Idle;
  std::optional<Release> release;  // Available, Installing and Installed
  std::string message;             // Failed

  // Read access to the current state; reading it before launch set it stops the program.
  static const Updates& global(ui::App& app);
  // Replaces the state, runs its observers and redraws every window.
  static void set(ui::App& app, Updates value);
};

}  // namespace tavlin::updates
