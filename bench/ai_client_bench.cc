#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/ai/ai.h"
#include "testing/model_server.h"
#include "ui/testing/test_platform.h"

namespace {

using tavlin::ai::AiReply;
using namespace tavlin_testing;

// The first reply of `kind` (or an error), waited for at most ten seconds.
AiReply first_of(ui::Receiver<AiReply>& rx, AiReply::Kind kind) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto reply = rx.try_recv()) {
      if (reply->kind == kind || reply->kind == AiReply::Kind::Error) return *reply;
    } else {
      std::this_thread::yield();
    }
  }
  return AiReply::error("timed out");
}

// Times each request until its first "text" reply, then lets it finish.
void measure_round_trips(benchmark::State& state, ui::App& app) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto rx = tavlin::ai::request(app, tavlin::ai::AiTask::Tidy, "helo wrold");
    AiReply first = first_of(rx, AiReply::Kind::Text);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (first.kind != AiReply::Kind::Text) {
      state.SkipWithError(first.text.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    first_of(rx, AiReply::Kind::Done);
  }
}

// Request to first "text": the line written to tavlin-ai, its chat call to a server
// that keeps connections alive as real ones do (the model check is remembered from the
// warm-up), and the reply line routed back to the channel.
void BM_RequestToFirstText(benchmark::State& state) {
  HttpServer server([](const HttpRequest& request, Connection& connection) {
    if (request.path == "/v1/models") {
      connection.write(models_response({"tiny"}));
    } else {
      connection.write(kept_stream_response({"Hello"}));
    }
    connection.keep_alive();
  });
  ::setenv("TAVLIN_AI_URL", server.url().c_str(), 1);
  ui::testing::TestApp t;
  tavlin::ai::Ai ai;
  ai.find_helper = [] { return std::optional<std::filesystem::path>(TAVLIN_AI_PROGRAM); };
  t.app().set_global(std::move(ai));

  // The first request starts the helper; that is not the round trip measured.
  auto warm = tavlin::ai::request(t.app(), tavlin::ai::AiTask::Tidy, "warm up");
  first_of(warm, AiReply::Kind::Done);

  measure_round_trips(state, t.app());
  ::unsetenv("TAVLIN_AI_URL");
}
// The client's own share: a stand-in helper (a shell loop) that answers every request
// line at once with a "text" and a "done" reply.
void BM_ClientOnlyRoundTrip(benchmark::State& state) {
  char folder[] = "/tmp/tavlin-ai-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temp folder");
    return;
  }
  std::filesystem::path helper = std::filesystem::path(folder) / "echo-helper";
  {
    std::FILE* file = std::fopen(helper.c_str(), "w");
    std::fputs(
        "#!/bin/sh\nwhile IFS= read -r line; do id=${line#*\\\"id\\\":}; id=${id%%,*}\n"
        "printf '{\"id\":%s,\"kind\":\"text\",\"text\":\"x\"}\\n{\"id\":%s,\"kind\":"
        "\"done\",\"text\":\"x\"}\\n' \"$id\" \"$id\"; done\n",
        file);
    std::fclose(file);
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  }
  ui::testing::TestApp t;
  tavlin::ai::Ai ai;
  ai.find_helper = [helper] { return std::optional(helper); };
  t.app().set_global(std::move(ai));
  measure_round_trips(state, t.app());
  t.app().set_global(tavlin::ai::Ai{});
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ClientOnlyRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

// A round trip may leave a finished connection thread in the fake server until it ends.
BENCHMARK(BM_RequestToFirstText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
