// The rates singleton on the toolkit: starting a fetch and applying its result.
#include "app/rates/exchange_rates.h"
#include "base/diagnostic.h"
#include "core/settings/global.h"
#include "ui/app.h"
#include "ui/task.h"

namespace tavlin::rates {

namespace {

// Waits for the background download and then applies it through update_global. Both clocks are
// read after the wait, so the stored fetch time is when the answer arrived rather than when the
// request was made.
ui::Task<void> store_when_fetched(ui::App& app, ui::Task<FetchResult> fetch) {
  FetchResult result = co_await fetch;
  app.update_global<ExchangeRates>([&](ExchangeRates& rates, ui::App& app) {
    store_fetched_rates(tavlin_core::settings::global_database(app).connection, rates, result,
                        std::chrono::system_clock::now(), app.now());
  });
}

}  // namespace

const ExchangeRates& ExchangeRates::global(ui::App& app) {
  const ExchangeRates* rates = app.try_global<ExchangeRates>();
  if (!rates) tavlin_base::fatal("the exchange rates are read before launch set them");
  return *rates;
}

void refresh_if_due(ui::App& app, bool missing_rate, bool asked_foreign_rate,
                    std::string_view base) {
  const RefreshInputs in{
      .missing_rate = missing_rate,
      .asked_foreign_rate = asked_foreign_rate,
      .fetch_rates_setting = tavlin_core::settings::global_settings(app).fetch_rates,
      .wall_now = std::chrono::system_clock::now(),
      .monotonic_now = app.now(),
  };
  if (!refresh_due(ExchangeRates::global(app), in)) return;
  // fetching is set before the background task starts, so refresh_due turns away later evaluations
  // until store_fetched_rates clears it.
  app.update_global<ExchangeRates>([](ExchangeRates& rates, ui::App&) { rates.fetching = true; });
  auto fetch = app.spawn_background([address = std::string(base)] { return fetch_rates(address); });
  // The task is detached; the download's result reaches the rates only through store_when_fetched.
  app.spawn(store_when_fetched(app, std::move(fetch))).detach();
}

}  // namespace tavlin::rates
