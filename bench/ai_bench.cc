/*
 * Benchmarks for the helper's parts, each run on its own: decoding a request line, encoding a
 * streamed reply, the grapheme limit check, parsing a server-sent event stream and language
 * recognition. Each one builds its input once, outside the timed loop. It wraps the measured call
 * in DoNotOptimize so the result is kept. Four of the five report bytes processed, so their runs
 * compare by throughput. The long note from note_text is the shared input for decoding, encoding
 * and recognition.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "model-helper/graphemes.h"
#include "model-helper/instructions.h"
#include "model-helper/language.h"
#include "model-helper/protocol.h"
#include "model-helper/sse.h"

namespace {

// A note of about 6000 characters with some non-ASCII text and line breaks.
std::string note_text() {
  std::string text;
  while (text.size() < 6000) text += "Møtet flyttes til fredag kl. 10 – husk rapporten.\n";
  return text;
}

void BM_DecodeRequest(benchmark::State& state) {
  // The request is encoded once, before the loop, so only decode_request is timed on that line.
  std::string line = *tavlin_ai::encode_request(42, "tidy", note_text(), "nb");
  for (auto _ : state) benchmark::DoNotOptimize(tavlin_ai::decode_request(line));
  // Throughput is the encoded line's length times the iteration count.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeRequest);

// Every streamed snapshot carries the whole answer so far.
void BM_EncodeSnapshotReply(benchmark::State& state) {
  tavlin_ai::Reply reply{42, tavlin_ai::ReplyKind::Text, note_text()};
  for (auto _ : state) benchmark::DoNotOptimize(tavlin_ai::encode_reply(reply));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.text.size()));
}
BENCHMARK(BM_EncodeSnapshotReply);

void BM_GraphemeLimit(benchmark::State& state) {
  std::string text;
  // Three emoji joined by zero-width joiners form one grapheme of 18 UTF-8 bytes (4+3+4+3+4).
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
  // The loop runs from 0 through 6000, so it appends 6001 pieces; with Arg(1) each piece is 18
  // bytes but one grapheme, and with Arg(0) each piece is one byte.
  for (int i = 0; i <= 6000; ++i) text += state.range(0) ? family : "a";
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlin_ai::has_more_graphemes_than(text, tavlin_ai::kLongest));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GraphemeLimit)->Arg(0)->Arg(1);

void BM_EventStream(benchmark::State& state) {
  std::string stream;
  for (int i = 0; i < 500; ++i) {
    stream +=
        "data: {\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
        "{\"content\":\" word\"},\"finish_reason\":null}]}\n\n";
  }
  for (auto _ : state) {
    // A fresh parser on each iteration, so no buffered state carries over between runs.
    tavlin_ai::SseParser parser;
    int events = 0;
    // The callback counts each event and always returns true, since ++events is positive.
    parser.feed(stream, [&](const tavlin_ai::SseEvent&) { return ++events > 0; });
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_EventStream);

void BM_RecognizeLanguage(benchmark::State& state) {
  // Static, so the recognizer and anything it has loaded persist across repeated runs of this
  // benchmark.
  static tavlin_ai::LanguageRecognizer recognizer(tavlin_ai::fingerprint_folder());
  std::string text = note_text();
  recognizer.likely_languages(text);  // loads the fingerprints
  for (auto _ : state) benchmark::DoNotOptimize(recognizer.likely_languages(text));
}
BENCHMARK(BM_RecognizeLanguage);

}  // namespace
