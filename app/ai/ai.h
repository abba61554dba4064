// The application's connection to the model helper `tavlin-ai`, and the only way the
// model features reach it.
//
//   ui::Receiver<ai::AiReply> replies = ai::request(app, ai::AiTask::Tidy, text);
//   // in a foreground task:
//   while (auto reply = co_await replies.recv()) { ai::note_reply(app, *reply); ... }
//
// Launch installs `Ai` empty; the helper starts with the first request, from the folder
// of the running program. Only the newest request is served: sending one ends the
// channels of every older one without a final reply. Every failure arrives on the
// channel as an `AiReply` of kind Error; `request` itself never fails.
//
// One reader thread per helper ("tavlin-ai") turns reply lines into channel messages;
// everything else here runs on the main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/channel.h"

namespace ui {
class App;
}

namespace tavlin::ai {

// The kind of a request. `Check` asks only whether the model can be used now.
enum class AiTask { Tidy, Shorter, Bullets, Todos, Translate, Explain, Regex, Check };

// The task name on the wire ("tidy", ..., "regex", "check").
std::string_view task_name(AiTask task);

// What a request's channel delivers: the whole answer so far (Text), the final answer
// (Done), or a message to show the user unchanged (Error). After Done or Error the
// channel ends.
struct AiReply {
  enum class Kind { Text, Done, Error };
  Kind kind = Kind::Error;
  std::string text;

  static AiReply error(std::string message) { return {Kind::Error, std::move(message)}; }
  friend bool operator==(const AiReply&, const AiReply&) = default;
};

// What the model is called where its tools are offered.
inline constexpr std::string_view kModelTitle = "Local model";

// The client's failure texts, shown as they are.
inline constexpr std::string_view kNotInstalled = "The local model needs tavlin-ai beside Tavlin";
inline constexpr std::string_view kStopped = "tavlin-ai stopped";
inline constexpr std::string_view kCantStart = "Couldn't start tavlin-ai: ";

class HelperChild;

// The reply channels of the requests still waited for, shared with the reader threads.
struct Pending {
  struct Entry {
    uint64_t child = 0;  // the helper the request was written to
    ui::Sender<AiReply> sender;
  };
  std::mutex lock;
  std::map<uint64_t, Entry> replies;
  // The helper whose reader still runs (0: none). A request for a helper whose reader
  // has stopped would never be answered, so it is failed instead.
  uint64_t reading_child = 0;
};

// The app-wide singleton. Change it through `App::update_global` so observers are told.
struct Ai {
  Ai();
  ~Ai();
  Ai(Ai&&) noexcept;
  Ai& operator=(Ai&&) noexcept;

  // The last reply that said the model cannot be used, until a final answer arrives or
  // a new helper starts.
  std::optional<std::string> problem;
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  uint64_t last_id = 0;
  // The running helper with the write end of its standard input.
  std::unique_ptr<HelperChild> child;

  // Where to find the helper; tests point it elsewhere.
  std::function<std::optional<std::filesystem::path>()> find_helper;
  // How long a write may wait for room in the pipe before the helper counts as stuck.
  std::chrono::milliseconds write_timeout{1000};

  // Dropped helpers whose reader is still finishing (reaping the process).
  std::vector<std::unique_ptr<HelperChild>> retired;
  uint64_t children_started = 0;

  // `tavlin::ai::request` on this value.
  ui::Receiver<AiReply> request(AiTask task, std::string_view text);
  // `tavlin::ai::note_reply` on this value; true when `problem` changed.
  bool note_reply(const AiReply& reply);
  // The running helper's process id, if any (for tests and diagnostics).
  std::optional<pid_t> child_pid() const;

 private:
  void drop_child();
  void sweep_retired();
};

// "tavlin-ai" in the folder of the running executable, when that is a regular file
// (symbolic links followed). Asked anew at every call; looks nowhere else.
std::optional<std::filesystem::path> helper_path();

// Sends a request through the app's `Ai` and returns its reply channel. Main thread.
// An explain request for a single cron line carries the cron field list after the text.
ui::Receiver<AiReply> request(ui::App& app, AiTask task, std::string_view text);

// Every caller passes each reply it receives through here: a final answer clears the
// remembered problem, an error about the model's availability sets it.
void note_reply(ui::App& app, const AiReply& reply);

// The remembered problem, if any.
std::optional<std::string> problem(ui::App& app);

// Whether an error text names the model's availability and is to be remembered: the
// helper's `tavlin_ai::kUnavailableTexts`, the client's own `kNotInstalled` and a failed
// start. The too-long refusal and a stopped helper are not: trying again is the cure for
// both; nor are the model's refusals and busy answers.
bool is_availability_problem(std::string_view error);

// The bare language code of one locale entry ("nb_NO.UTF-8" gives "nb"); "en" for an
// empty one and for "C" and "POSIX".
std::string language_code(std::string_view locale);

// The user's language: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES or LANG.
std::string preferred_language();

}  // namespace tavlin::ai
