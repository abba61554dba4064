// Templates of element.h that need the App.
#pragma once

#include "ui/app.h"
#include "ui/element.h"

namespace ui {

// Captures only a weak reference, so the view does not keep its entity alive; once the entity is
// gone, rendering yields an empty Element.
template <class T>
AnyView::AnyView(const Entity<T>& entity) {
  entity_id = entity.id();
  auto weak = entity.downgrade();
  render = [weak](Window& window, App& app) -> Element {
    auto e = weak.upgrade();
    if (!e) return Element();
    return e->update(app, [&](T& v, Context<T>& cx) { return Element(v.render(window, cx)); });
  };
}

template <class T>
Element view(const Entity<T>& entity) {
  // Builds the render closure through AnyView and moves it into a new ViewNode.
  auto node = std::make_shared<ViewNode>();
  AnyView v(entity);
  node->entity_id = v.entity_id;
  node->render = std::move(v.render);
  return Element(node);
}

}  // namespace ui
