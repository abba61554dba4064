/*
 * Implements the process-wide action registry: a map from action name to registration, created on
 * first use with NoAction already in it. plain_registration builds the record for a type that
 * ignores JSON; the header's action_registration may replace its build. Lookups by name go through
 * the ordered map; lookups by type scan every record.
 */
#include "ui/action.h"

#include <nlohmann/json.hpp>

namespace ui {

ActionRegistration detail::plain_registration(std::string_view name, ActionTypeId type,
                                              std::unique_ptr<Action> (*make)(),
                                              std::optional<std::string> documentation) {
  ActionRegistration r;
  r.name = std::string(name);
  r.type = type;
  // The function pointer is captured by value and the JSON value is dropped; the schema is always
  // empty.
  r.build = [make](nlohmann::json) -> ActionBuildResult { return make(); };
  r.json_schema = [] { return std::optional<nlohmann::json>(); };
  r.documentation = std::move(documentation);
  return r;
}

ActionRegistry& ActionRegistry::global() {
  // Runs once, even with concurrent first calls, and the registry is never freed, so it stays
  // valid during static destruction.
  static ActionRegistry* registry = [] {
    auto* r = new ActionRegistry();
    r->add(action_registration<NoAction>());
    return r;
  }();
  return *registry;
}

void ActionRegistry::add(ActionRegistration registration) {
  // The key is copied out first so it does not depend on registration.name once the record is
  // moved; insert_or_assign overwrites an existing record.
  std::string name = registration.name;
  by_name_.insert_or_assign(std::move(name), std::move(registration));
}

const ActionRegistration* ActionRegistry::find(std::string_view name) const {
  // std::less<> lets a string_view search the map without building a std::string.
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &it->second;
}

const ActionRegistration* ActionRegistry::find_type(ActionTypeId type) const {
  // A linear scan in name order; if one type were registered under two names, the alphabetically
  // first would be found.
  for (auto& [name, r] : by_name_)
    if (r.type == type) return &r;
  return nullptr;
}

ActionBuildResult ActionRegistry::build(std::string_view name, nlohmann::json value) const {
  const ActionRegistration* r = find(name);
  // An unknown name becomes an error text, not a null action.
  if (!r) return std::string("no action named ") + std::string(name);
  return r->build(std::move(value));
}

std::vector<const ActionRegistration*> ActionRegistry::all() const {
  std::vector<const ActionRegistration*> out;
  // The pointers point into the map; a later add under the same name overwrites the record they
  // point to.
  for (auto& [name, r] : by_name_) out.push_back(&r);
  return out;
}

}  // namespace ui
