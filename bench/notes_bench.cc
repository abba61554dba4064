// Listing, indexing and searching a notes folder of realistic size: notes of
// about 5 KB, 2,000 or 10,000 of them (10 MB or 50 MB).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "app/notepad/note_files.h"
#include "app/notepad/note_index.h"
#include "store/database.h"

namespace {

namespace fs = std::filesystem;
namespace notepad = tavlin::accessories::notepad;

constexpr size_t kNoteBytes = 5000;

// A scratch folder removed when the program ends.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tavlin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

// Words of 3 to 9 letters; a few are common, most rare, as in prose.
std::vector<std::string> vocabulary() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter('a', 'z'), length(3, 9);
  std::vector<std::string> words = {"groceries", "meeting", "plan", "milk", "project"};
  while (words.size() < 5000) {
    std::string word;
    for (int n = length(random); n > 0; --n) word.push_back(static_cast<char>(letter(random)));
    words.push_back(word);
  }
  return words;
}

// The folder of `count` notes, made once.
const fs::path& notes_folder(int count) {
  static std::map<int, fs::path> folders;
  auto found = folders.find(count);
  if (found != folders.end()) return found->second;
  const fs::path folder = scratch().path() / ("notes-" + std::to_string(count));
  if (notepad::ensure_notes_folder(folder)) std::abort();
  const auto words = vocabulary();
  std::mt19937 random(count);
  std::geometric_distribution<size_t> pick(0.002);
  for (int i = 0; i < count; ++i) {
    std::string text = "# Note " + std::to_string(i) + " " + words[i % words.size()] + "\n\n";
    while (text.size() < kNoteBytes) {
      text += words[std::min(pick(random), words.size() - 1)];
      text += text.size() % 97 < 9 ? "\n" : " ";
    }
    std::ofstream(folder / ("Note " + std::to_string(i) + ".md"), std::ios::binary) << text;
  }
  return folders.emplace(count, folder).first->second;
}

// A database holding the index of the folder.
tavlin_store::Connection& synced_database(int count) {
  static std::map<int, tavlin_store::Connection> databases;
  auto found = databases.find(count);
  if (found != databases.end()) return found->second;
  auto db = tavlin_store::open(scratch().path() / ("data-" + std::to_string(count)));
  notepad::sync_note_index(db, notepad::list_notes(notes_folder(count)));
  return databases.emplace(count, std::move(db)).first->second;
}

void BM_ListNotes(benchmark::State& state) {
  const fs::path& folder = notes_folder(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(notepad::list_notes(folder));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNotes)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A folder holding one 1 GiB note (sparse) beside the scratch note: listing,
// the index sync and opening it read only its start.
void BM_HugeNote(benchmark::State& state) {
  const fs::path folder = scratch().path() / "huge";
  fs::create_directories(folder);
  { std::ofstream(folder / "Scratch.md") << ""; }
  { std::ofstream(folder / "Huge.md") << "# Huge\n"; }
  fs::resize_file(folder / "Huge.md", uint64_t{1} << 30);
  for (auto _ : state) {
    auto db = tavlin_store::open_in_memory();
    const auto notes = notepad::list_notes(folder);
    notepad::sync_note_index(db, notes);
    benchmark::DoNotOptimize(notepad::read_note(folder / "Huge.md"));
  }
}
BENCHMARK(BM_HugeNote)->Unit(benchmark::kMillisecond);

void BM_FirstIndexSync(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto notes = notepad::list_notes(notes_folder(count));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data =
        scratch().path() / ("first-" + std::to_string(count) + "-" + std::to_string(round++));
    auto db = tavlin_store::open(data);
    state.ResumeTiming();
    notepad::sync_note_index(db, notes);
    state.PauseTiming();
    db = tavlin_store::Connection();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FirstIndexSync)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UnchangedSync(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto& db = synced_database(count);
  const auto notes = notepad::list_notes(notes_folder(count));
  for (auto _ : state) notepad::sync_note_index(db, notes);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UnchangedSync)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A listing and a rescan's sync together, as after each outside change.
void BM_RescanUnchanged(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto& db = synced_database(count);
  const fs::path& folder = notes_folder(count);
  for (auto _ : state) notepad::sync_note_index(db, notepad::list_notes(folder));
}
BENCHMARK(BM_RescanUnchanged)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void search_benchmark(benchmark::State& state, const char* text) {
  const int count = static_cast<int>(state.range(0));
  auto& db = synced_database(count);
  const fs::path& folder = notes_folder(count);
  size_t hits = 0;
  for (auto _ : state) {
    auto found = notepad::search(db, folder, text);
    hits = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
// A prefix that matches in nearly every note, two terms, and a rare word.
BENCHMARK_CAPTURE(search_benchmark, common_prefix, "gro")
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_benchmark, two_terms, "gro mil")
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_benchmark, rare_word, "note 1234")
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The notes of 100 hits, as each render of an active search computes them.
void BM_VisibleNotes(benchmark::State& state) {
  const auto notes = notepad::list_notes(notes_folder(static_cast<int>(state.range(0))));
  std::vector<notepad::SearchHit> hits;
  for (size_t i = 0; i < 100; ++i)
    hits.push_back({notes[(i * 97) % notes.size()].path.native(), ""});
  const std::optional<std::vector<notepad::SearchHit>> active(std::move(hits));
  for (auto _ : state) benchmark::DoNotOptimize(notepad::visible_notes(notes, active));
}
BENCHMARK(BM_VisibleNotes)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The statement alone, without the folder filter: the database's share.
void statement_benchmark(benchmark::State& state, const char* match) {
  auto& db = synced_database(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kNoteSearchSql);
    (void)statement->bind({match});
    benchmark::DoNotOptimize(tavlin_store::read_note_hits(*statement));
  }
}
BENCHMARK_CAPTURE(statement_benchmark, common_prefix, "\"gro\"*")
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
