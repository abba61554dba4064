// Character classes for the calculator's tokenizer, kept here so the calculator
// depends on nothing but the standard library and base.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tavlin_calc::unicode {

// Letters of any script (general categories L* and Nl).
bool is_alphabetic(char32_t c);
// Digits and other numeric characters (general categories Nd, Nl and No).
bool is_numeric(char32_t c);
// The White_Space property.
using tavlin_base::is_white_space;

}  // namespace tavlin_calc::unicode
