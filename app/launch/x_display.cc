#include "app/launch/x_display.h"

#include <cstdlib>

namespace tavlin {

namespace {

bool set(const char* value) { return value && *value; }

// The plugin Qt tries first for a choice such as "xcb", "xcb:option" or "wayland;xcb".
std::string_view first_plugin(std::string_view choice) {
  choice = choice.substr(0, choice.find(';'));
  return choice.substr(0, choice.find(':'));
}

}  // namespace

DisplayEnvironment DisplayEnvironment::current() {
  return {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
          std::getenv("XDG_SESSION_TYPE")};
}

DisplayPlan plan_display(const DisplayEnvironment& env, std::span<const std::string_view> args) {
  DisplayPlan plan;
  plan.wayland_session =
      set(env.wayland_display) ||
      std::string_view(set(env.session_type) ? env.session_type : "") == "wayland";
  // Qt reads "-platform name" and "--platform name"; the command line wins over the
  // environment.
  std::optional<std::string_view> chosen;
  if (set(env.qt_platform)) chosen = env.qt_platform;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-platform" || args[i] == "--platform") chosen = args[i + 1];
  plan.ask_for_xcb = !chosen;
  plan.needs_x_display = !chosen || first_plugin(*chosen) == "xcb";
  return plan;
}

std::string no_x_display_message(const char* display) {
  std::string reason = set(display) ? "can't open the X display " + std::string(display)
                                    : std::string("no X display (DISPLAY is not set)");
  return reason + ": Tavlin needs an X11 session, or XWayland in a Wayland session";
}

}  // namespace tavlin
