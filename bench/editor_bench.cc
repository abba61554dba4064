// The Markdown scan runs on the whole note every frame the note editor draws.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/editor/markdown.h"

namespace {

std::string sample_note(size_t size) {
  std::string note;
  while (note.size() < size) {
    note +=
        "## Heading with *emphasis*\n- [x] done task\n- [ ] open task with `code` and "
        "**bold**\n> a quote\nPlain text with a [link](https://example.org) and "
        "https://example.org/bare, snake_case and 2*3*4.\n```\nfenced code\n```\n";
  }
  return note;
}

// A fresh span list for every scan.
void BM_MarkdownSpans(benchmark::State& state) {
  const std::string note = sample_note(static_cast<size_t>(state.range(0)));
  tavlin::editor::Theme theme;
  for (auto _ : state) benchmark::DoNotOptimize(tavlin::markdown::markdown_spans(note, theme));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_MarkdownSpans)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(400 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

// One span list kept from scan to scan, as from frame to frame.
void BM_MarkdownSpansReused(benchmark::State& state) {
  const std::string note = sample_note(static_cast<size_t>(state.range(0)));
  std::vector<tavlin::markdown::MarkdownSpan> spans;
  for (auto _ : state) {
    tavlin::markdown::markdown_spans(note, spans);
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_MarkdownSpansReused)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// What the note editor calls at every frame: the scan and its styling.
void BM_MarkdownHighlighter(benchmark::State& state) {
  const std::string note = sample_note(static_cast<size_t>(state.range(0)));
  tavlin::editor::Theme theme;
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin::markdown::markdown_highlighter(note, theme));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_MarkdownHighlighter)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The same through the editor's highlighter, which keeps its list from frame to frame.
void BM_MarkdownHighlighterKept(benchmark::State& state) {
  const std::string note = sample_note(static_cast<size_t>(state.range(0)));
  tavlin::editor::Theme theme;
  tavlin::editor::Highlighter highlight(tavlin::markdown::markdown_highlight);
  for (auto _ : state) benchmark::DoNotOptimize(highlight(note, theme).data());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_MarkdownHighlighterKept)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
