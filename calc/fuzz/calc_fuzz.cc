// Whole sheets of arbitrary bytes through evaluation and display.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calc/eval.h"
#include "calc/value.h"

// Runs one sheet built from the whole input, first byte included, with a fixed rate table that has
// a rate of one, ordinary rates, a zero rate, and no rate for any other code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlin_calc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the locale's decimal separator.
  const char32_t sep = size > 0 && (data[0] & 1) ? ',' : '.';
  const value::RateLookup rates = [](std::string_view code) -> std::optional<Decimal> {
    if (code == "NOK") return Decimal::from_int(1);
    if (code == "USD") return Decimal::parse("10.5");
    if (code == "EUR") return Decimal::parse("11.75");
    if (code == "JPY") return Decimal::parse("0.070931");
    if (code == "XDR") return Decimal();  // a zero rate
    return std::nullopt;
  };
  const eval::SheetResult sheet = eval::evaluate_sheet(text, rates, sep);
  // Each value is formatted twice, grouped with the locale's separators and ungrouped; the strings
  // are discarded, since only running the formatting is exercised.
  for (const eval::LineResult& line : sheet.lines) {
    if (line.kind == eval::LineResult::Kind::Value) {
      (void)value::format_value(line.value, sep, sep == ',' ? '.' : ' ', true);
      (void)value::format_value(line.value, '.', 0x202F, false);
    }
  }
  return 0;
}
