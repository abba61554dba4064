// parse_when runs on every change of the Calendar's quick-add field; the goal
// is well under 5 µs a phrase.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "when/when.h"

namespace {

using namespace tavlin_when;

constexpr size_t kBatch = 10'000;

// A mix of what people type: events, questions, days, durations, dates,
// phrases that give nothing, and non-ASCII words that take the ICU path.
const char* const kPhrases[] = {
    "møte med styret fre 10",
    "lunsj i morgen 12-13",
    "ledig torsdag 14?",
    "tannlege i morgen 8 i 1,5 timer",
    "Middag på Hotel fredag 19",
    "kurs 9-16 i morgen",
    "møte 12.05",
    "møte 14.30",
    "17. mai",
    "1/2/2027",
    "neste onsdag",
    "free lunch friday 12:30pm",
    "Dentist tomorrow at 8 for 2 hours",
    "lunsj 9",
    "møte 10 2h",
    "planlegg ÅRSMØTE på Ørland den 3 march kl. 18:00–21",
    "call Bob next mon 9:30am 45 min",
    "fest 22-1 i dag",
    "2026-06-01 standup 9:15 15min",
    "Lunsj?",
};

std::vector<std::string> batch() {
  std::vector<std::string> phrases;
  phrases.reserve(kBatch);
  for (size_t i = 0; i < kBatch; ++i) phrases.emplace_back(kPhrases[i % std::size(kPhrases)]);
  return phrases;
}

void BM_ParseWhen(benchmark::State& state) {
  const std::vector<std::string> phrases = batch();
  const DateTime now{*Date::from_ymd(2026, 5, 13), *Time::from_hms(11, 0)};
  for (auto _ : state) {
    for (const std::string& phrase : phrases) benchmark::DoNotOptimize(parse_when(phrase, now));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
  state.counters["phrase"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseWhen)->Unit(benchmark::kMillisecond);

}  // namespace
