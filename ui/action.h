// Actions: small values with a fixed name ("namespace::Name") that key bindings produce and
// views listen for. Define one by deriving from ui::ActionBase:
//
//   struct HidePanel : ui::ActionBase<HidePanel> {
//     static constexpr std::string_view kName = "tavlin::HidePanel";
//   };
//   struct SelectAccessory : ui::ActionBase<SelectAccessory> {
//     static constexpr std::string_view kName = "tavlin::SelectAccessory";
//     uint64_t index = 0;
//     friend bool operator==(const SelectAccessory&, const SelectAccessory&) = default;
//   };
//
// and register it (ui::register_action<HidePanel>()) before bindings are made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.h"

namespace ui {

// Identity of an action type: the address of a per-type tag.
using ActionTypeId = const void*;

template <class A>
ActionTypeId action_type_id() {
  static const char tag = 0;
  return &tag;
}

class Action {
 public:
  virtual ~Action() = default;
  virtual ActionTypeId type_id() const = 0;
  virtual std::unique_ptr<Action> clone() const = 0;
  // True only for another value of the same type with equal data.
  virtual bool equals(const Action& other) const = 0;
  virtual std::string_view name() const = 0;

  template <class A>
  const A* as() const {
    return type_id() == action_type_id<A>() ? static_cast<const A*>(this) : nullptr;
  }
};

template <class Derived>
class ActionBase : public Action {
 public:
  ActionTypeId type_id() const override { return action_type_id<Derived>(); }
  std::unique_ptr<Action> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  bool equals(const Action& other) const override {
    const Derived* o = other.as<Derived>();
    if (!o) return false;
    if constexpr (std::equality_comparable<Derived>) {
      return static_cast<const Derived&>(*this) == *o;
    } else {
      return true;  // no data: all values of the type are alike
    }
  }
  std::string_view name() const override { return Derived::kName; }
};

// Building an action by name: the new action, or an error text.
using ActionBuildResult = tavlin_base::Expected<std::unique_ptr<Action>, std::string>;

struct ActionRegistration {
  std::string name;
  ActionTypeId type = nullptr;
  // Takes the JSON value (owned) and builds the action, or returns an error text.
  std::function<ActionBuildResult(nlohmann::json)> build;
  std::function<std::optional<nlohmann::json>()> json_schema;
  std::vector<std::string> deprecated_aliases;
  std::optional<std::string> deprecation_message;
  std::optional<std::string> documentation;
};

// The process-wide registry, filled before the application starts and read afterwards.
class ActionRegistry {
 public:
  static ActionRegistry& global();

  // Registering the same name again replaces the record (idempotent start-up).
  void add(ActionRegistration registration);
  const ActionRegistration* find(std::string_view name) const;
  const ActionRegistration* find_type(ActionTypeId type) const;
  ActionBuildResult build(std::string_view name, nlohmann::json value) const;
  std::vector<const ActionRegistration*> all() const;

 private:
  std::map<std::string, ActionRegistration, std::less<>> by_name_;
};

namespace detail {
// A registration whose build makes the action with `make`, ignoring the JSON value, and
// whose schema is none.
ActionRegistration plain_registration(std::string_view name, ActionTypeId type,
                                      std::unique_ptr<Action> (*make)(),
                                      std::optional<std::string> documentation);
}  // namespace detail

// A registration for an action type: building from JSON ignores the value unless the type
// provides `static ActionBuildResult build_from_json(nlohmann::json)`.
template <class A>
ActionRegistration action_registration(std::optional<std::string> documentation = std::nullopt) {
  ActionRegistration r = detail::plain_registration(
      A::kName, action_type_id<A>(), [] { return std::unique_ptr<Action>(std::make_unique<A>()); },
      std::move(documentation));
  if constexpr (requires { &A::build_from_json; }) {
    // Generic, so the JSON type need be complete only where such an action registers.
    r.build = [](auto value) -> ActionBuildResult { return A::build_from_json(std::move(value)); };
  }
  return r;
}

template <class A>
void register_action(std::optional<std::string> documentation = std::nullopt) {
  ActionRegistry::global().add(action_registration<A>(std::move(documentation)));
}

// The toolkit's own action: bound to a keystroke, it unbinds the keystroke (nothing runs).
struct NoAction : ActionBase<NoAction> {
  static constexpr std::string_view kName = "ui::NoAction";
};

}  // namespace ui
