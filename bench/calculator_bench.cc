// One keystroke in a 1,000-line calculator sheet: the edit, the evaluation of the whole
// sheet, the new result column, and the frame (layout with the column, and paint).
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <memory>
#include <string>

#include "app/accessories/calculator.h"
#include "app/actions/key_bindings.h"
#include "bench/bench_app.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "ui/qt/qt_platform.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"

namespace {

using tavlin::accessories::Field;
using tavlin::accessories::calculator::Calculator;

// A mixed block of 20 lines: units, currencies, percentages, variables, labels, comments,
// continuation lines and a sum.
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

// The calculator with 1,000 lines in a panel-sized window, drawn once, the cursor at the
// end of line 503 ("rent * 12"). Rates are stored, so no line asks for a fetch.
struct Scene : tavlin_bench::BenchApp {
  ui::Entity<Calculator> calc;

  explicit Scene(bool use_qt) : BenchApp(use_qt) {
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    app->set_global(tavlin_core::settings::load_settings(db));
    app->set_global(std::move(db));
    tavlin::rates::ExchangeRates rates;
    rates.by_code.emplace("USD", tavlin_calc::Decimal::parse("10.6123").value());
    rates.by_code.emplace("EUR", tavlin_calc::Decimal::parse("11.7025").value());
    rates.by_code.emplace("SEK", tavlin_calc::Decimal::parse("0.9721").value());
    rates.fetched = std::chrono::system_clock::now();
    app->set_global(std::move(rates));
    app->set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                    tavlin_core::theme::Appearance::Light));
    tavlin::install_key_bindings(*app);
    std::string sheet;
    for (int i = 0; i < 50; ++i) sheet += kBlock;
    calc = tavlin::accessories::calculator::new_calculator(*app, sheet, {".", " "});
    window = &app->open_window({.bounds = ui::Bounds{{0, 0}, {560, 480}}},
                               [&](ui::Window& w, ui::App&) { w.set_root(calc); });
    const auto& sheet_field = calc.read(*app).sheet;
    sheet_field.read(*app).focus_handle.focus(*window);
    sheet_field.update(*app, [&](Field& f, Field::Cx& cx) {
      size_t at = 25 * kBlock.size() + kBlock.find("rent * 12") + 9;
      f.set_selection({at, at, false}, cx);
    });
    frame();
    frame();
  }
};

void BM_CalculatorKeystroke(benchmark::State& state) {
  Scene scene(state.range(0) != 0);
  bool typed = false;
  for (auto _ : state) {
    // A digit, then its removal: each is one keystroke that changes a result.
    if (!typed)
      ui::detail::WindowBackend::events(*scene.window)
          .input_handler()
          ->replace_text(std::nullopt, "1");
    else
      scene.app->update([&](ui::App&) {
        ui::detail::WindowBackend::events(*scene.window)
            .on_key_down({ui::Keystroke::parse("backspace").value(), false});
      });
    typed = !typed;
    scene.frame();
  }
  state.SetLabel(state.range(0) ? "qt" : "test");
}
BENCHMARK(BM_CalculatorKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
