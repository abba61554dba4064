// Reading the engine's value-or-message results, whichever of std::variant and
// tavlin_base::Expected the engine returns them as.
#pragma once

#include <variant>

#include "base/expected.h"

namespace tavlin::accessories::code_tools::detail {

template <class T, class E>
const T* value_of(const std::variant<T, E>& result) {
  return std::get_if<0>(&result);
}
template <class T, class E>
const E* error_of(const std::variant<T, E>& result) {
  return std::get_if<1>(&result);
}
template <class T, class E>
const T* value_of(const tavlin_base::Expected<T, E>& result) {
  return result ? &*result : nullptr;
}
template <class T, class E>
const E* error_of(const tavlin_base::Expected<T, E>& result) {
  return result ? nullptr : &result.error();
}

}  // namespace tavlin::accessories::code_tools::detail
