/*
 * Keeps the in-memory exchange rates in step with the rates table and the "rates_fetched" state
 * key. load_rates builds the rates at launch and skips rows whose rate text does not parse.
 * refresh_due uses the fetch time, the last failed attempt and the fetching flag to decide whether
 * an evaluation should start a download. store_fetched_rates applies a download's outcome: it
 * writes the rows in one transaction, stores the fetch time only after they commit, and then
 * updates memory even if the writes failed. nok_rate is the read side, with NOK fixed at 1.
 */
#include "app/rates/exchange_rates.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "base/diagnostic.h"
#include "store/queries.h"

namespace tavlin::rates {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Dates compare as strings, so only zero-padded dates order by time: "2024-5-9" beats "2024-05-10"
// because '5' is greater than '0'.
void note_date(ExchangeRates& rates, const std::string& date) {
  if (!rates.newest_date || date > *rates.newest_date) rates.newest_date = date;
}

// Runs the upserts and the commit; the first failure rolls everything back.
bool write_rates(const tavlin_store::Connection& db, const std::vector<FetchedRate>& entries) {
  using tavlin_store::execute;
  // Every upsert runs inside this transaction, so a failure part way through leaves the table as
  // it was; a failed BEGIN returns before any row is touched.
  if (auto begun = execute(db, "BEGIN", {}); !begun) {
    tavlin_store::report_database_error(begun.error());
    return false;
  }
  // done starts as success, so an empty list would go straight to COMMIT; store_fetched_rates
  // returns early on an empty list before calling this.
  tavlin_store::Status done;
  for (const FetchedRate& r : entries) {
    done = execute(
        db,
        "INSERT INTO rates (code, nok_per, date) VALUES (?1, ?2, ?3)\n"
        "                     ON CONFLICT(code) DO UPDATE SET nok_per = excluded.nok_per, date = "
        "excluded.date",
        {r.code, r.nok_per, r.date});
    if (!done) break;
  }
  // COMMIT runs only when every upsert succeeded, and a failed COMMIT takes the same rollback path
  // as a failed upsert.
  if (done) done = execute(db, "COMMIT", {});
  if (!done) {
    (void)execute(db, "ROLLBACK", {});
    tavlin_store::report_database_error(done.error());
    return false;
  }
  return true;
}

}  // namespace

std::optional<Decimal> nok_rate(const ExchangeRates& rates, std::string_view code) {
  // NOK is answered before by_code is consulted, so a stored NOK row could not change its rate.
  if (code == "NOK") return Decimal::from_int(1);
  auto it = rates.by_code.find(std::string(code));
  if (it == rates.by_code.end()) return std::nullopt;
  return it->second;
}

std::optional<system_clock::time_point> parse_fetched(std::string_view text) {
  // The digit check turns away any sign, space or other character before from_chars runs, so "-12"
  // and " 1" fail while "+12" reads 12.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // limit is the largest whole-second count the system clock's duration can hold.
  const auto limit = std::chrono::duration_cast<seconds>(system_clock::duration::max()).count();
  // A value above the limit gives nothing rather than a wrapped time, so it reads as never fetched
  // and therefore stale.
  if (value > static_cast<uint64_t>(limit)) return std::nullopt;
  return system_clock::time_point(seconds(static_cast<int64_t>(value)));
}

ExchangeRates load_rates(const tavlin_store::Connection& db) {
  ExchangeRates rates;
  // A failed prepare goes down the same path as a failed read, so either one is reported once and
  // leaves by_code empty.
  auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kRatesSql);
  auto rows = statement
                  ? tavlin_store::read_rates(*statement)
                  : tavlin_store::Result<std::vector<tavlin_store::RateRow>>(statement.error());
  if (!rows) {
    tavlin_store::report_database_error(rows.error());
  } else {
    for (const auto& row : *rows) {
      auto rate = Decimal::parse(row.nok_per);
      // A row whose rate does not parse is skipped whole, so it neither sets a rate nor counts
      // toward newest_date.
      if (!rate) continue;
      rates.by_code[row.code] = *rate;
      note_date(rates, row.date);
    }
  }
  // The fetch time is read even when the rate query failed; a missing or unreadable value leaves
  // fetched empty, which refresh_due treats as stale.
  if (auto stored = tavlin_store::get_state(db, "rates_fetched"))
    rates.fetched = parse_fetched(*stored);
  return rates;
}

bool refresh_due(const ExchangeRates& rates, const RefreshInputs& in) {
  // A fetch is only considered when the evaluation needed a foreign rate; after that, staleness,
  // the retry pause, a running fetch and the setting can each veto it.
  if (!in.missing_rate && !in.asked_foreign_rate) return false;
  // Stale means never fetched, fetched in the future (the wall clock moved back), or fetched more
  // than 86400 seconds ago; exactly 86400 still counts as fresh.
  const bool stale = !rates.fetched || in.wall_now < *rates.fetched ||
                     in.wall_now - *rates.fetched > seconds(86400);
  if (!stale) return false;
  // After a failed or empty fetch, retries wait 600 seconds on the steady clock, so changes to the
  // wall clock cannot shorten the pause: 599 seconds later is refused and 600 is allowed.
  if (rates.last_attempt && in.monotonic_now - *rates.last_attempt < seconds(600)) return false;
  return !rates.fetching && in.fetch_rates_setting;
}

void store_fetched_rates(const tavlin_store::Connection& db, ExchangeRates& rates,
                         const FetchResult& result, system_clock::time_point wall_now,
                         std::chrono::steady_clock::time_point monotonic_now) {
  // entries is null for an error and points at the list otherwise.
  const auto* entries = result ? &*result : nullptr;
  // An error and an empty list both count as a failed attempt: only the error is logged,
  // last_attempt starts the retry pause, and fetched stays as it was.
  if (!entries || entries->empty()) {
    if (!result) tavlin_base::print_diagnostic("exchange rates: " + result.error());
    rates.fetching = false;
    rates.last_attempt = monotonic_now;
    return;
  }
  // The fetch time is stored only with the rates it stands for.
  if (write_rates(db, *entries) && wall_now >= system_clock::time_point()) {
    // This runs only when the writes committed and the wall time is not before the epoch, because
    // a negative count could not be read back by parse_fetched.
    auto secs = std::chrono::duration_cast<seconds>(wall_now.time_since_epoch()).count();
    tavlin_store::put_state(db, "rates_fetched", std::to_string(secs));
  }
  // Memory is updated even when write_rates failed, so the running app uses the new rates; codes
  // missing from the answer keep their old rate.
  for (const FetchedRate& entry : *entries) {
    if (auto rate = Decimal::parse(entry.nok_per)) {
      rates.by_code[entry.code] = *rate;
      note_date(rates, entry.date);
    }
  }
  // This marks the rates fresh even if the database write failed, and clearing last_attempt lifts
  // any retry pause.
  rates.fetched = wall_now;
  rates.fetching = false;
  rates.last_attempt.reset();
}

}  // namespace tavlin::rates
