// Listing, indexing and searching a notes folder of realistic size: notes of
// about 5 KB, 2,000 or 10,000 of them (10 MB or 50 MB); and searching as typed over
// 10,000 notes of English-like prose (about 155 words each), beside `rg -il` over the
// same folder in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/notepad/note_files.h"
#include "app/notepad/note_index.h"
#include "bench/scratch.h"
#include "store/database.h"
#include "store/queries.h"

namespace {

namespace fs = std::filesystem;
namespace notepad = tavlin::accessories::notepad;

constexpr size_t kNoteBytes = 5000;

// A scratch folder removed when the program ends.
tavlin_bench::Scratch& scratch() {
  static tavlin_bench::Scratch instance;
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

// Common English words first, so that word frequencies fall off as in prose ("the"
// in every note, "time" in about a quarter), then made-up rare words.
std::vector<std::string> english_vocabulary() {
  std::vector<std::string> words = {
      "the",   "of",    "and",    "to",      "a",       "in",     "is",      "it",    "you",
      "that",  "he",    "was",    "for",     "on",      "are",    "with",    "as",    "his",
      "they",  "be",    "at",     "one",     "have",    "this",   "from",    "or",    "had",
      "by",    "not",   "word",   "but",     "what",    "some",   "we",      "can",   "out",
      "other", "were",  "all",    "there",   "when",    "up",     "use",     "your",  "how",
      "said",  "an",    "each",   "she",     "which",   "do",     "their",   "time",  "if",
      "will",  "way",   "about",  "many",    "then",    "them",   "write",   "would", "like",
      "so",    "these", "her",    "long",    "make",    "thing",  "see",     "him",   "two",
      "has",   "look",  "more",   "day",     "could",   "go",     "come",    "did",   "number",
      "sound", "no",    "most",   "people",  "my",      "over",   "know",    "water", "than",
      "call",  "first", "who",    "may",     "down",    "side",   "been",    "now",   "find",
      "code",  "color", "common", "country", "company", "course", "control", "cold"};
  std::mt19937 random(11);
  std::uniform_int_distribution<int> letter('a', 'z'), length(4, 10);
  while (words.size() < 20000) {
    std::string word;
    for (int n = length(random); n > 0; --n) word.push_back(static_cast<char>(letter(random)));
    words.push_back(word);
  }
  return words;
}

constexpr int kProseNotes = 10000;

// 10,000 notes of about 155 words, words drawn by Zipf's law, made once.
const fs::path& prose_folder() {
  static const fs::path folder = [] {
    const fs::path path = scratch().path() / "prose";
    if (notepad::ensure_notes_folder(path)) std::abort();
    const auto words = english_vocabulary();
    std::vector<double> weights;
    for (size_t rank = 1; rank <= words.size(); ++rank) weights.push_back(1.0 / rank);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::mt19937 random(5);
    for (int i = 0; i < kProseNotes; ++i) {
      std::string text = "# Note " + std::to_string(i) + "\n\n";
      for (int n = 0; n < 155; ++n) {
        text += words[pick(random)];
        text += n % 12 == 11 ? ".\n" : " ";
      }
      std::ofstream(path / ("Note " + std::to_string(i) + ".md"), std::ios::binary) << text;
    }
    return path;
  }();
  return folder;
}

tavlin_store::Connection& prose_database() {
  static tavlin_store::Connection db = [] {
    auto opened = tavlin_store::open(scratch().path() / "prose-data");
    notepad::sync_note_index(opened, notepad::list_notes(prose_folder()));
    return opened;
  }();
  return db;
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
  for (auto _ : state) benchmark::DoNotOptimize(notepad::list_and_index_notes(db, folder));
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

// Replacing one note's index rows among 10,000 indexed notes, as the notepad does after
// a pause in typing: a note of 5 KB and one of 1 MiB.
void BM_ReindexOneNote(benchmark::State& state) {
  auto& db = synced_database(10000);
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string path = (notes_folder(10000) / "Note 17.md").native();
  std::string body;
  while (body.size() < bytes) body += "plain words of a long note\n";
  for (auto _ : state) {
    body.back() = body.back() == '\n' ? 'x' : '\n';
    notepad::reindex_note(db, path, "Note 17", body, 100);
  }
}
BENCHMARK(BM_ReindexOneNote)->Arg(5000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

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

// What one keystroke in the search field asks for, on the worker's own connection as
// the notepad runs it: one- to three-letter prefixes, common words and a rare one.
#define TYPED_QUERIES(X) \
  X(t, "t")              \
  X(th, "th")            \
  X(the, "the")          \
  X(c, "c") X(co, "co") X(con, "con") X(time, "time") X(people, "people") X(rare, "note 1234")

notepad::NoteSearcher& prose_searcher() {
  static auto searcher = notepad::NoteSearcher::for_database(prose_database());
  return *searcher;
}

// An edit of one note written to the index by another connection, as after a typing
// pause: the searcher's kept rows are stale.
void touch_database() {
  static int round = 0;
  const fs::path note = prose_folder() / "Note 0.md";
  notepad::reindex_note(prose_database(), note.native(), "Note 0",
                        "# Note 0\n\nedited " + std::to_string(round++), 1);
}

// The first search for the text since the index changed: what FTS5 costs.
void typed_search(benchmark::State& state, const char* text) {
  size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    state.ResumeTiming();
    auto found = prose_searcher().search(prose_folder(), text);
    hits = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// The same after the searcher ran ahead what the notepad asks of it before this text:
// the one-letter prefixes when the search field opened, then the prefixes one letter
// longer after the hits of a text's first one or two letters were shown. Texts longer
// than three letters are not run ahead.
void typed_search_warmed(benchmark::State& state, const char* text) {
  size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    prose_searcher().warm();
    const std::string_view typed = text;
    if (typed.size() >= 2 && typed.size() <= 3) prose_searcher().warm(typed.substr(0, 1));
    if (typed.size() == 3) prose_searcher().warm(typed.substr(0, 2));
    state.ResumeTiming();
    auto found = prose_searcher().search(prose_folder(), text);
    hits = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// Starts the read-ahead of `prefix` as the notepad does, on as many threads as it gives
// its workers; the threads go into `warming`, for the caller to join.
void read_ahead(const std::string& prefix, std::vector<std::thread>& warming) {
  for (unsigned i = 0; i < notepad::NoteSearcher::warm_threads(); ++i)
    warming.emplace_back([prefix] { prose_searcher().warm(prefix); });
}

// After the index changed, cmd-f starts the read-ahead on the notepad's workers and the
// first letter comes 150 ms later, as from a quick typist: the search itself is timed.
void typed_search_after_open(benchmark::State& state, const char* text) {
  size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    std::vector<std::thread> warming;
    read_ahead({}, warming);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    state.ResumeTiming();
    auto found = prose_searcher().search(prose_folder(), text);
    state.PauseTiming();
    for (auto& thread : warming) thread.join();
    state.ResumeTiming();
    hits = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(typed_search_after_open, t, "t")->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(typed_search_after_open, c, "c")->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(typed_search_after_open, m, "m")->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(typed_search_after_open, g, "g")->Unit(benchmark::kMillisecond)->Iterations(15);

// Then the word typed on, a letter every 120 ms, as the notepad runs it: after the hits of
// one or two letters are shown, the prefixes one letter longer are read ahead on the
// workers. Each keystroke's search is timed; the counters give each letter's mean.
void typed_word_after_open(benchmark::State& state, const char* word) {
  const std::string typed = word;
  std::vector<double> seconds(typed.size());
  std::vector<std::thread> warming;
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    read_ahead({}, warming);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (size_t length = 1; length <= typed.size(); ++length) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(prose_searcher().search(prose_folder(), typed.substr(0, length)));
      seconds[length - 1] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (length <= 2) read_ahead(typed.substr(0, length), warming);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    for (auto& thread : warming) thread.join();
    warming.clear();
    state.ResumeTiming();
  }
  for (size_t i = 0; i < typed.size(); ++i)
    state.counters[typed.substr(0, i + 1) + "_ms"] =
        1000 * seconds[i] / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(typed_word_after_open, the, "the")->Iterations(10);
BENCHMARK_CAPTURE(typed_word_after_open, con, "con")->Iterations(10);
BENCHMARK_CAPTURE(typed_word_after_open, pro, "pro")->Iterations(10);

// Every one-letter prefix run ahead on the notepad's workers at once.
void BM_WarmSearcherOnWorkers(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    state.ResumeTiming();
    std::vector<std::thread> warming;
    read_ahead({}, warming);
    for (auto& thread : warming) thread.join();
  }
}
BENCHMARK(BM_WarmSearcherOnWorkers)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Running every one-letter prefix ahead after the index changed.
void BM_WarmSearcher(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    state.ResumeTiming();
    prose_searcher().warm();
  }
}
BENCHMARK(BM_WarmSearcher)->Unit(benchmark::kMillisecond)->Iterations(5);

// Running ahead the two-letter prefixes that begin with "t", after its hits are shown.
void BM_WarmSearcherAfterOneLetter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    touch_database();
    state.ResumeTiming();
    prose_searcher().warm("t");
  }
}
BENCHMARK(BM_WarmSearcherAfterOneLetter)->Unit(benchmark::kMillisecond)->Iterations(5);

// `rg -il TEXT FOLDER`, its output thrown away: what a grep over the files costs.
void ripgrep(benchmark::State& state, const char* text) {
  const fs::path& folder = prose_folder();
  char rg[] = "rg", flags[] = "-il";
  std::string pattern = text, where = folder.string();
  char* argv[] = {rg, flags, pattern.data(), where.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("rg is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

#define TYPED_BENCHMARKS(name, text)                                          \
  BENCHMARK_CAPTURE(typed_search, name, text)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(typed_search_warmed, name, text)                          \
      ->Unit(benchmark::kMillisecond)                                         \
      ->Iterations(15);                                                       \
  BENCHMARK_CAPTURE(ripgrep, name, text)->Unit(benchmark::kMillisecond);
TYPED_QUERIES(TYPED_BENCHMARKS)

// Listing the prose folder and bringing an empty index in line with it, as a new
// notes folder costs; then the rescan after an outside change, with the index current.
void BM_ProseListAndFirstSync(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = scratch().path() / ("prose-first-" + std::to_string(round++));
    auto db = tavlin_store::open(data);
    state.ResumeTiming();
    benchmark::DoNotOptimize(notepad::list_and_index_notes(db, prose_folder()));
    state.PauseTiming();
    db = tavlin_store::Connection();
    fs::remove_all(data);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProseListAndFirstSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProseRescan(benchmark::State& state) {
  auto& db = prose_database();
  for (auto _ : state) benchmark::DoNotOptimize(notepad::list_and_index_notes(db, prose_folder()));
}
BENCHMARK(BM_ProseRescan)->Unit(benchmark::kMillisecond);

}  // namespace
