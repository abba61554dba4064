// tavlin-ai: reads requests from standard input, one JSON line each, runs the newest on
// the model server and writes its replies to standard output. Writes nothing to
// standard error and always exits with status 0.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <curl/curl.h>

#include "model-helper/cancel.h"
#include "model-helper/handle.h"
#include "model-helper/language.h"
#include "model-helper/output.h"
#include "model-helper/protocol.h"
#include "model-helper/server.h"

namespace tavlin_ai {
namespace {

// Everything a request's worker uses; shared, so a worker that is still finishing never
// outlives what it touches.
struct Shared {
  Shared() : model(config_from_environment()), recognizer(fingerprint_folder()), output(1) {}
  ServerModel model;
  LanguageRecognizer recognizer;
  Output output;
  std::atomic<int> running{0};
};

void start_request(const std::shared_ptr<Shared>& shared, Request request,
                   std::shared_ptr<CancelToken> token) {
  const std::int64_t id = request.id;
  shared->running.fetch_add(1);
  auto work = [shared, request = std::move(request), token] {
    handle(request, shared->model, shared->recognizer, *token,
           [&](const Reply& reply) { shared->output.send(reply, *token); });
    shared->running.fetch_sub(1);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    shared->running.fetch_sub(1);
    shared->output.send({id, ReplyKind::Error, friendly({Failure::Kind::Other, error.what()})},
                        *token);
  }
}

// The read loop. Returns whether a request was still running when input ended.
bool serve(const std::shared_ptr<Shared>& shared) {
  std::shared_ptr<CancelToken> current;
  std::string buffer;
  std::size_t scanned = 0;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(0, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', scanned)) != std::string::npos;) {
      std::string_view line(buffer.data() + start, end - start);
      start = scanned = end + 1;
      auto request = decode_request(line);
      if (!request) continue;  // unusable lines leave the running request alone
      if (current) current->cancel();
      current = std::make_shared<CancelToken>();
      start_request(shared, std::move(*request), current);
    }
    buffer.erase(0, start);
    scanned = buffer.size();
  }
  shared->output.close();
  if (current) current->cancel();
  return shared->running.load() > 0;
}

}  // namespace
}  // namespace tavlin_ai

int main() {
  // A vanished reader must not kill us: failed writes are simply dropped.
  ::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto shared = std::make_shared<tavlin_ai::Shared>();
  if (tavlin_ai::serve(shared)) {
    // A cancelled request may still be inside the model call; end now, without
    // tearing down what it uses.
    ::_exit(0);
  }
  shared.reset();
  curl_global_cleanup();
  return 0;
}
