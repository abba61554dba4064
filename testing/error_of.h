// The error of a result, or none on success, so that a check compares with
// std::nullopt and prints the error when it fails:
//   ASSERT_EQ(tavlin_testing::error_of(move_to_trash(path)), std::nullopt);
#pragma once

#include <optional>

#include "base/expected.h"

namespace tavlin_testing {

template <typename T, typename E>
std::optional<E> error_of(const tavlin_base::Expected<T, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace tavlin_testing
