// Each code tool on a 1 MiB input; the regex tester also with 100,000 matches,
// on RE2 and on our Pike VM.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/coding.h"
#include "tools/regex_tool.h"
#include "tools/tools.h"

namespace {

using tavlin_tools::CodeTool;
using tavlin_tools::ToolContext;

// 1 << 20 is 1,048,576 bytes.
constexpr size_t kMiB = 1 << 20;

// Repeats `unit` up to `size` bytes.
std::string repeat(std::string_view unit, size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// Every tool run sees the same fixed clock instant and offset, so time-dependent output does not
// change between runs.
ToolContext context() {
  ToolContext c;
  c.now.instant = {1'790'000'000, 0};
  c.now.offset = 7200;
  return c;
}

void run(benchmark::State& state, CodeTool tool, const std::string& input,
         const ToolContext& c = context()) {
  // DoNotOptimize keeps each result alive. Throughput is computed from the input size times the
  // number of iterations.
  for (auto _ : state) benchmark::DoNotOptimize(tavlin_tools::run_tool(tool, input, c));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

std::string json_document() {
  std::string out = "{";
  // Entries are appended until the text is within 200 bytes of 1 MiB. Each entry holds an integer,
  // a float, a non-ASCII string, and a nested object containing null. The closing entry has no
  // trailing comma.
  for (int i = 0; out.size() < kMiB - 200; ++i)
    out += "\"key" + std::to_string(i) + "\": [1, 2.5, \"text é\", {\"n\": null}], ";
  return out + "\"end\": true}";
}

void BM_Base64(benchmark::State& state) {
  // The unit is 18 bytes, giving 43,666 copies (785,988 bytes), which encode to 261,996 × 4 =
  // 1,047,984 bytes of Base64. The tool therefore receives encoded text close to 1 MiB.
  const std::string input = tavlin_tools::encode_base64(repeat("Lorem ipsum dolor ", 786'000));
  run(state, CodeTool::Base64, input);
}
void BM_Url(benchmark::State& state) {
  run(state, CodeTool::Url, "https://x.test/?" + repeat("key=va%20lue+x&", kMiB));
}
void BM_Html(benchmark::State& state) {
  // Mixes named entities, a hexadecimal numeric entity for a character outside the BMP, and raw
  // non-ASCII text.
  run(state, CodeTool::HtmlEntities, repeat("a &lt; b &amp;&#x1F600; é ", kMiB));
}
void BM_Json(benchmark::State& state) { run(state, CodeTool::Json, json_document()); }
void BM_Jwt(benchmark::State& state) {
  const std::string payload = tavlin_tools::encode_base64_url(json_document());
  // Three dot-separated segments: a fixed header segment, the JSON document in base64url as the
  // payload, and a short final segment.
  run(state, CodeTool::Jwt, "eyJhbGciOiJIUzI1NiJ9." + payload + ".c2ln");
}
void BM_Hash(benchmark::State& state) { run(state, CodeTool::Hash, repeat("x", kMiB)); }
void BM_Uuid(benchmark::State& state) { run(state, CodeTool::Uuid, repeat("f", kMiB)); }
void BM_Timestamp(benchmark::State& state) { run(state, CodeTool::Timestamp, repeat("1", kMiB)); }
// Each unit is 2 + 4 = 6 UTF-8 bytes, so 174,762 copies make 1,048,572 bytes.
void BM_UnicodeText(benchmark::State& state) { run(state, CodeTool::Unicode, repeat("é😀", kMiB)); }
void BM_UnicodeNameQuery(benchmark::State& state) {
  run(state, CodeTool::Unicode, repeat("latin letter ", kMiB));
}

// 1 MiB of which 100,000 words of digits match, with a capture group each.
std::string regex_input() {
  std::string out;
  out.reserve(kMiB);
  // Each entry is "word", a five-digit number and a space. The number is 10000 + i up to i =
  // 89,999, then wraps back to 10000–19999.
  for (int i = 0; i < 100'000; ++i) out += "word " + std::to_string(10000 + i % 90000) + " ";
  while (out.size() < kMiB) out += "pad ";
  return out;
}

void BM_RegexTester(benchmark::State& state) {
  ToolContext c = context();
  // A single named capture group, so each run of digits produces one match with one group.
  c.pattern = "(?<n>\\d+)";
  run(state, CodeTool::Regex, regex_input(), c);
}
void BM_RegexTesterUnicodeClasses(benchmark::State& state) {
  ToolContext c = context();
  // Case-insensitive: a word, whitespace, then digits, each in its own group. For example, "word
  // 10000" yields the groups "word" and "10000".
  c.pattern = "(?i)\\b(\\w+)\\s+(\\d+)\\b";
  run(state, CodeTool::Regex, regex_input(), c);
}
void BM_MatchRanges(benchmark::State& state) {
  const std::string input = regex_input();
  // Calls match_ranges directly, without run_tool, so only the matching itself is timed.
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin_tools::regex_tool::match_ranges("\\d+", input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
// Empty matches everywhere: a million positions to step over.
void BM_MatchRangesEmpty(benchmark::State& state) {
  const std::string input = repeat("ab1 ", kMiB);
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin_tools::regex_tool::match_ranges("\\d*", input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// Our Pike VM: Unicode word boundaries on 1 MiB of mixed text (target under
// 300 ms), and CRLF line ends.
std::string mixed_text() {
  // Mixes Latin letters with diacritics, CJK characters, e followed by a combining acute accent,
  // an underscore identifier, Arabic-Indic digits and punctuation.
  return repeat("Ødegård på tur, 東京 42 naïve e\u0301 snake_case ٣٤! ", kMiB);
}
void BM_MatchRangesUnicodeWordBoundaries(benchmark::State& state) {
  const std::string input = mixed_text();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin_tools::regex_tool::match_ranges("\\b\\w+\\b", input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
void BM_MatchRangesCrlfLines(benchmark::State& state) {
  // Each unit contains a CRLF line end, an empty CRLF line, a lone CR and a plain LF, so line
  // anchors must handle every kind of line end.
  const std::string input = repeat("a line of text, é 東京\r\n\r\nlone\rend\n", kMiB);
  for (auto _ : state)
    benchmark::DoNotOptimize(tavlin_tools::regex_tool::match_ranges("(?mR)^.*$", input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
void BM_RegexTesterUnicodeWordBoundaries(benchmark::State& state) {
  ToolContext c = context();
  // The first word character and the rest of the word are captured separately, so every word
  // yields two groups.
  c.pattern = "\\b(\\w)(\\w*)\\b";
  run(state, CodeTool::Regex, mixed_text(), c);
}

BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Url)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Html)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jwt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uuid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timestamp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnicodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnicodeNameQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexTester)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexTesterUnicodeClasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchRangesEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchRangesUnicodeWordBoundaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchRangesCrlfLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexTesterUnicodeWordBoundaries)->Unit(benchmark::kMillisecond);

}  // namespace
