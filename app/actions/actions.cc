/*
 * Registers every action in AllActions with the toolkit, giving documentation text to two of them.
 * SelectAccessory is refused when built from JSON, so it can only be made in code.
 */
#include "app/actions/actions.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavlin {

ui::ActionBuildResult SelectAccessory::build_from_json(nlohmann::json value) {
  (void)value;  // released on return
  return "tavlin::SelectAccessory cannot be built from JSON";
}

namespace {

std::optional<std::string> documentation_of(std::string_view name) {
  if (name == editor::Clear::kName)
    return "In a single-line field: clear it, or if it's empty, let Escape\nclose the panel.";
  if (name == SelectAccessory::kName)
    return "Opens the accessory at this index; the largest index value opens the last "
           "accessory.";
  return std::nullopt;
}

// Expands the tuple's type pack into one register_action call per type. The pointer argument is
// never read; only its type carries the list.
template <class... A>
void register_all(std::tuple<A...>*) {
  (ui::register_action<A>(documentation_of(A::kName)), ...);
}

}  // namespace

void register_actions() { register_all(static_cast<AllActions*>(nullptr)); }

}  // namespace tavlin
