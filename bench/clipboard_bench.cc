#include <benchmark/benchmark.h>

#include "app/accessories/clipboard/clip_search.h"
#include "app/accessories/clipboard/clipboard.h"
#include "app/clipboard/tests/stand_in_pasteboard.h"
#include "core/theme/theme.h"

namespace {

using tavlin::accessories::clipboard::ClipMatcher;
using tavlin::accessories::clipboard::search_terms;
using tavlin::clipboard::Clip;

// 5,000 clips of 40 to 200 bytes: words, a few with letters beyond ASCII.
std::vector<Clip> history_of_5000() {
  const char* words[] = {"deploy", "Release",  "notes",  "meeting",
                         "Oslo",   "kaffe",    "SELECT", "https://example.org/a",
                         "token",  "Grønland", "budget", "draft"};
  std::vector<Clip> clips(5000);
  uint32_t seed = 7;
  for (size_t i = 0; i < clips.size(); ++i) {
    size_t length = 40 + i % 160;
    while (clips[i].text.size() < length) {
      seed = seed * 1103515245 + 12345;
      clips[i].text += words[(seed >> 16) % 12];
      clips[i].text += ' ';
    }
    clips[i].id = static_cast<int64_t>(i + 1);
  }
  return clips;
}

// Typing into the search: the terms, the match over the kept lower-cased texts and the
// copies of the matching clips, as the accessory's refresh makes them.
void BM_FilterTyped(benchmark::State& state) {
  auto clips = history_of_5000();
  ClipMatcher matcher;
  matcher.match(clips, 1, {"warm"});
  for (auto _ : state) {
    auto terms = search_terms("Oslo kaf");
    std::vector<Clip> visible;
    for (size_t i : matcher.match(clips, 1, terms)) visible.push_back(clips[i]);
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_FilterTyped)->Unit(benchmark::kMicrosecond);

// The first search after a new clip arrived: only the new clip is lowered.
void BM_FilterAfterANewClip(benchmark::State& state) {
  auto clips = history_of_5000();
  ClipMatcher matcher;
  matcher.match(clips, 0, {"warm"});
  uint64_t revision = 0;
  int64_t next_id = 100000;
  for (auto _ : state) {
    clips.front().id = next_id++;  // the newest clip is a new one
    auto terms = search_terms("Oslo kaf");
    std::vector<Clip> visible;
    for (size_t i : matcher.match(clips, ++revision, terms)) visible.push_back(clips[i]);
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_FilterAfterANewClip)->Unit(benchmark::kMicrosecond);

// The first search of all: every text is lowered.
void BM_FilterFirstSearch(benchmark::State& state) {
  auto clips = history_of_5000();
  for (auto _ : state) {
    ClipMatcher matcher;
    auto terms = search_terms("Oslo kaf");
    std::vector<Clip> visible;
    for (size_t i : matcher.match(clips, 1, terms)) visible.push_back(clips[i]);
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_FilterFirstSearch)->Unit(benchmark::kMicrosecond);

// The watcher finding no new copy (a change it has seen already), with the accessory observing
// the history.
void BM_WatcherIdleTick(benchmark::State& state) {
  tavlin::clipboard::testing::HistoryApp h;
  h.app().set_global(tavlin_core::theme::build_theme(tavlin_core::theme::ThemeKind::System,
                                                     tavlin_core::theme::Appearance::Light));
  for (int i = 0; i < 500; ++i) h.copied("clip number " + std::to_string(i));
  auto view = tavlin::accessories::clipboard::Clipboard::create(h.app());
  for (auto _ : state) tavlin::clipboard::watch_tick(h.app());
  benchmark::DoNotOptimize(view);
}
BENCHMARK(BM_WatcherIdleTick);

}  // namespace
