/*
 * Keeps the accessories in a fixed order with a current index. make picks the start by id and
 * refuses an empty list, so the index is always valid. select clamps its input, and step only
 * computes a wrapped index.
 */
#include "core/accessory/accessory.h"

#include "base/diagnostic.h"

#include <algorithm>

namespace tavlin_core::accessory {

AccessoryList AccessoryList::make(std::vector<std::shared_ptr<Accessory>> accessories,
                                  const std::optional<std::string>& initial_id, ui::App& app) {
  if (accessories.empty()) tavlin_base::fatal("the panel needs an accessory");
  size_t index = 0;
  if (initial_id) {
    for (size_t i = 0; i < accessories.size(); ++i) {
      if (accessories[i]->id(app) == *initial_id) {
        index = i;
        break;
      }
    }
  }
  return AccessoryList(std::move(accessories), index);
}

void AccessoryList::select(size_t index) { index_ = std::min(index, accessories_.size() - 1); }

size_t AccessoryList::step(int delta) const {
  auto n = static_cast<long long>(accessories_.size());
  // C++ % keeps the sign of the left operand: with three entries, index 0 and delta −1 give −1,
  // which the next line turns into 2.
  long long next = (static_cast<long long>(index_) + delta) % n;
  if (next < 0) next += n;
  return static_cast<size_t>(next);
}

}  // namespace tavlin_core::accessory
