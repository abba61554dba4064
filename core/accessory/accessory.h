// The accessory contract: the shell knows the panel's tools only through this interface,
// and keeps them in one fixed, ordered list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/window.h"

namespace tavlin_core::accessory {

// One tool of the panel. Its id, title and icon never change while the program runs;
// on_enter and on_leave change only the accessory's own state and never fail.
class Accessory {
 public:
  virtual ~Accessory() = default;

  // Stable, unique and lower-case; stored in the `accessory` setting.
  virtual std::string_view id(ui::App& app) const = 0;
  // The tab title.
  virtual std::string title(ui::App& app) const = 0;
  // One symbol shown in front of the title.
  virtual std::string_view icon(ui::App& app) const = 0;
  // Drawn as the workbench's body while the accessory is current.
  virtual ui::AnyView view() const = 0;
  // What takes keyboard focus when the accessory is shown.
  virtual ui::FocusHandle focus_handle(ui::App& app) const = 0;
  // The accessory is about to take focus (becomes current, or the panel shows on it).
  virtual void on_enter(ui::Window& window, ui::App& app) = 0;
  // The shell switches away from it, opens the Settings page over it or hides the panel.
  virtual void on_leave(ui::App& app) = 0;
  // Asked for again while it is current (its shortcut or its tab): an accessory that shows
  // what lies outside the program (a folder) may read it again. Nothing else happens then:
  // no leave, no enter, no change of focus.
  virtual void on_reselect(ui::Window& /*window*/, ui::App& /*app*/) {}
};

// The accessories in their fixed order and the index of the current one.
class AccessoryList {
 public:
  // Starts on the first accessory whose id equals `initial_id` byte for byte, else on
  // the first. An empty list is a broken invariant.
  static AccessoryList make(std::vector<std::shared_ptr<Accessory>> accessories,
                            const std::optional<std::string>& initial_id, ui::App& app);

  const std::shared_ptr<Accessory>& current() const { return accessories_[index_]; }
  size_t current_index() const { return index_; }
  size_t size() const { return accessories_.size(); }
  const std::shared_ptr<Accessory>& at(size_t i) const { return accessories_.at(i); }
  const std::vector<std::shared_ptr<Accessory>>& all() const { return accessories_; }

  // Makes min(index, size - 1) current.
  void select(size_t index);
  // (current + delta) modulo the size, never negative: +1 from the last gives the first.
  size_t step(int delta) const;

 private:
  AccessoryList(std::vector<std::shared_ptr<Accessory>> accessories, size_t index)
      : accessories_(std::move(accessories)), index_(index) {}

  std::vector<std::shared_ptr<Accessory>> accessories_;
  size_t index_ = 0;
};

}  // namespace tavlin_core::accessory
