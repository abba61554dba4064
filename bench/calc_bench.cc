// The calculator evaluates the whole sheet on every keystroke, so a long sheet
// must evaluate in well under a frame.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "calc/decimal.h"
#include "calc/eval.h"
#include "calc/value.h"

namespace {

using tavlin_calc::Decimal;

// Fixed rates with NOK as 1; any other currency code yields nullopt.
std::optional<Decimal> rates(std::string_view code) {
  if (code == "NOK") return Decimal::from_int(1);
  if (code == "USD") return Decimal::parse("10.6123");
  if (code == "EUR") return Decimal::parse("11.7025");
  if (code == "SEK") return Decimal::parse("0.9721");
  return std::nullopt;
}

// A mixed block of 20 lines: units, currencies, percentages, variables,
// labels, comments, continuation lines and a sum.
constexpr std::string_view kBlock =
    "# Trip budget\n"
    "rent = 12 500 kr\n"
    "Food: 4 200 kr // groceries\n"
    "rent * 12\n"
    "+ 25%\n"
    "flight = 320 USD\n"
    "hotel = 3 * 1 450 kr\n"
    "150 EUR * 3\n"
    "2 400 SEK in kr\n"
    "20% of 1 800 kr\n"
    "total\n"
    "\n"
    "5 km to mi\n"
    "1.5 l + 250 ml\n"
    "2 h + 45 min to min\n"
    "0xFF + 0b1010 to hex\n"
    "sqrt(2) * pi\n"
    "x = (1 + 2) * 3 ^ 2 / 4\n"
    "100 °F to °C\n"
    "\n";

std::string sheet_of(int lines) {
  std::string sheet;
  // lines / 20 copies of the 20-line block: 1000 gives 50 copies, exactly 1000 lines; a count that
  // is not a multiple of 20 is rounded down.
  for (int i = 0; i < lines / 20; ++i) sheet += kBlock;
  return sheet;
}

void BM_EvaluateSheet1000(benchmark::State& state) {
  const std::string sheet = sheet_of(1000);
  // The plain function is wrapped in a RateLookup once, so that conversion stays out of the timed
  // loop.
  const tavlin_calc::value::RateLookup lookup = rates;
  for (auto _ : state) {
    auto result = tavlin_calc::eval::evaluate_sheet(sheet, lookup, '.');
    benchmark::DoNotOptimize(result);
  }
  // Counted as 1000 items per iteration, so the report reads as lines per second.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EvaluateSheet1000)->Unit(benchmark::kMicrosecond);

// Evaluation plus writing every result as the column shows it.
void BM_EvaluateAndFormatSheet1000(benchmark::State& state) {
  const std::string sheet = sheet_of(1000);
  const tavlin_calc::value::RateLookup lookup = rates;
  for (auto _ : state) {
    auto result = tavlin_calc::eval::evaluate_sheet(sheet, lookup, '.');
    size_t bytes = 0;
    for (const auto& line : result.lines) {
      // Only lines of kind Value are formatted; the other kinds add no bytes.
      if (line.kind == tavlin_calc::eval::LineResult::Kind::Value) {
        bytes += tavlin_calc::value::format_value(line.value, '.', ' ', true).size();
      }
    }
    // The byte total is fed to DoNotOptimize so the formatting calls are not optimized away.
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EvaluateAndFormatSheet1000)->Unit(benchmark::kMicrosecond);

void BM_Transcendentals(benchmark::State& state) {
  // A 29-significant-digit argument, so each function runs at full decimal precision.
  const Decimal x = *Decimal::parse("1.2345678901234567890123456789");
  // sin gets 1e28, an argument far from zero, unlike the other three calls.
  const Decimal big = *Decimal::parse("1e28");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlin_calc::decimal_ln(x));
    benchmark::DoNotOptimize(tavlin_calc::decimal_exp(x));
    benchmark::DoNotOptimize(tavlin_calc::decimal_sin(big));
    benchmark::DoNotOptimize(tavlin_calc::decimal_sqrt(x));
  }
}
BENCHMARK(BM_Transcendentals)->Unit(benchmark::kMicrosecond);

}  // namespace
