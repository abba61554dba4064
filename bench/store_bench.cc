// Indexing and searching the notes index at the size of a large notes folder.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/queries.h"

namespace {

// Each index pass writes this many notes, and BM_IndexNotes multiplies it by the iteration count
// to report items processed.
constexpr int kNotes = 10000;

const std::vector<std::string>& vocabulary() {
  // Built once, on first call, through a function-local static. Each of the 400 words is one of
  // the 14 roots followed by its index, so i = 15 gives roots[1] plus "15", that is "budget15".
  // Some roots are non-ASCII.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    const char* roots[] = {"meeting", "budget", "kaffe",  "møte",    "café",   "project", "release",
                           "garden",  "recipe", "travel", "invoice", "design", "review",  "sprint"};
    for (int i = 0; i < 400; ++i) w.push_back(std::string(roots[i % 14]) + std::to_string(i));
    return w;
  }();
  return words;
}

std::string body(std::mt19937& rng, int words) {
  std::uniform_int_distribution<size_t> pick(0, vocabulary().size() - 1);
  std::string out;
  // Words are drawn uniformly. Every twelfth word (i % 12 == 11) is followed by a newline instead
  // of a space, so a 150-word body has 12 line breaks.
  for (int i = 0; i < words; ++i) out += vocabulary()[pick(rng)] + (i % 12 == 11 ? "\n" : " ");
  return out;
}

void index_all(const tavlin_store::Connection& db) {
  // The fixed seed gives identical bodies on every pass and every run, so timings compare like for
  // like. Each note also gets a distinct, increasing timestamp.
  std::mt19937 rng(7);
  for (int i = 0; i < kNotes; ++i)
    tavlin_store::index_note(db, "/home/u/Notes/note" + std::to_string(i) + ".md",
                             "Note " + std::to_string(i), body(rng, 150), 1700000000 + i);
}

void BM_IndexNotes(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh in-memory database per iteration means every pass indexes into an empty store.
    // Iterations(1) limits the benchmark to a single pass.
    tavlin_store::Connection db = tavlin_store::open_in_memory();
    index_all(db);
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_IndexNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchNotes(benchmark::State& state) {
  // The index is built once, before the timed loop, so only searching is measured.
  tavlin_store::Connection db = tavlin_store::open_in_memory();
  index_all(db);
  const std::vector<std::string> queries = {"meet", "budget12 rev", "kaf", "møte3",
                                            "cafe", "travel 9",     "zzz"};
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    std::string expression;
    // Queries are used in turn. The terms that note_search_terms derives are joined with single
    // spaces into one expression, which is bound as the statement's only parameter.
    for (const auto& term : tavlin_store::note_search_terms(queries[i++ % queries.size()]))
      expression += (expression.empty() ? "" : " ") + term;
    // The statement is prepared anew for every search, so preparation counts toward each timing.
    auto s = tavlin_store::Statement::prepare(db, tavlin_store::kNoteSearchSql);
    (void)s->bind({expression});
    auto result = tavlin_store::read_note_hits(*s);
    // A failed read adds zero hits. The counter reports the mean number of hits per search.
    hits += result.has_value() ? result->size() : 0;
  }
  state.counters["hits/search"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchNotes)->Unit(benchmark::kMicrosecond);

}  // namespace
