// The Markdown scan runs on the whole note every frame the note editor draws.
#include <benchmark/benchmark.h>

#include <string>

#include "app/editor/markdown.h"

namespace {

void BM_MarkdownSpans(benchmark::State& state) {
  std::string note;
  while (note.size() < static_cast<size_t>(state.range(0))) {
    note +=
        "## Heading with *emphasis*\n- [x] done task\n- [ ] open task with `code` and "
        "**bold**\n> a quote\nPlain text with a [link](https://example.org) and "
        "https://example.org/bare, snake_case and 2*3*4.\n```\nfenced code\n```\n";
  }
  tavlin::editor::Theme theme;
  for (auto _ : state) benchmark::DoNotOptimize(tavlin::markdown::markdown_spans(note, theme));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_MarkdownSpans)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(400 << 10)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
