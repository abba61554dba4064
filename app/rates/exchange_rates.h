#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "calc/decimal.h"
#include "store/connection.h"

namespace ui {
class App;
}

namespace tavlin::rates {

using tavlin_calc::Decimal;

// Norwegian kroner per unit of each currency, and when they were fetched.
struct ExchangeRates {
  std::optional<std::string> newest_date;  // greatest stored date, byte-wise
  std::map<std::string, Decimal> by_code;  // never holds NOK
  std::optional<std::chrono::system_clock::time_point> fetched;
  std::optional<std::chrono::steady_clock::time_point> last_attempt;  // last failed fetch
  bool fetching = false;

  // The app-wide rates; stops the program when launch has not set them.
  static const ExchangeRates& global(ui::App& app);
};

// One rate from the service: code, kroner per unit as plain decimal text, date.
struct FetchedRate {
  std::string code;
  std::string nok_per;
  std::string date;
  bool operator==(const FetchedRate&) const = default;
};

// A fetch's outcome: the rates in series order, or an error text for the log.
using FetchResult = tavlin_base::Expected<std::vector<FetchedRate>, std::string>;

// The calculator's lookup: NOK is exactly 1; others from by_code.
std::optional<Decimal> nok_rate(const ExchangeRates& rates, std::string_view code);

// The launch-time value from the rates table and the "rates_fetched" state key.
ExchangeRates load_rates(const tavlin_store::Connection& db);

// Whole seconds since the epoch; nothing for anything but "+"? digits, or for a
// value the clock cannot represent (which would otherwise read as fresh).
std::optional<std::chrono::system_clock::time_point> parse_fetched(std::string_view text);

// The five conditions under which an evaluation starts a fetch.
struct RefreshInputs {
  bool missing_rate = false;
  bool asked_foreign_rate = false;
  bool fetch_rates_setting = true;
  std::chrono::system_clock::time_point wall_now;
  std::chrono::steady_clock::time_point monotonic_now;
};
bool refresh_due(const ExchangeRates& rates, const RefreshInputs& in);

// The service's address; a parameter so tests can point it at a local server.
inline constexpr std::string_view kNorgesBankBase = "https://data.norges-bank.no";
inline constexpr std::string_view kRatesPath =
    "/api/data/EXR/B..NOK.SP?format=sdmx-json&lastNObservations=1&locale=en";

// Downloads and reads the latest rates. Blocking: runs on a background thread.
FetchResult fetch_rates(std::string_view base = kNorgesBankBase);

// Reads the SDMX-JSON answer; series that cannot be used are skipped.
FetchResult read_sdmx(std::string_view body);

// Applies a fetch's outcome on the main thread: stores rates in one transaction,
// then "rates_fetched", and updates the in-memory rates whatever the writes did.
void store_fetched_rates(const tavlin_store::Connection& db, ExchangeRates& rates,
                         const FetchResult& result, std::chrono::system_clock::time_point wall_now,
                         std::chrono::steady_clock::time_point monotonic_now);

// Called after each evaluation of the calculator's sheet with its two flags:
// starts a background fetch when the refresh rule allows it. Observers of the
// rates are told when the fetch starts and again when it ends, however it ends.
void refresh_if_due(ui::App& app, bool missing_rate, bool asked_foreign_rate,
                    std::string_view base = kNorgesBankBase);

}  // namespace tavlin::rates
