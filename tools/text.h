// Text helpers shared by the tools. UTF-8 itself comes from base/utf8.h, whose
// readers are total, so outside input can never derail a tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tavlin_tools {

using tavlin_base::append_utf8;
using tavlin_base::is_valid_utf8;

// Unicode White_Space.
using tavlin_base::is_white_space;

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// Decimal text of a number, independent of any locale.
std::string decimal(int64_t value);
std::string decimal_unsigned(uint64_t value);

}  // namespace tavlin_tools
