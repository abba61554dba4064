/*
 * Connects the application to the helper process. `request` finds and spawns the helper on demand,
 * attaches its reader through `HelperChild::attach`, records the new request's sender in the
 * shared `Pending` map under its lock, then writes one encoded line with a timeout. Every request
 * clears that map, so only the newest keeps a channel. A failed write or a stopped reader moves
 * the helper into `retired`, which `sweep_retired` frees once its reader has finished.
 * `note_reply` keeps `problem` in step with replies, and the free functions reach the singleton
 * through `App::update_global`.
 */
#include "app/ai/ai.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/ai/cron_preface.h"
#include "app/ai/helper_child.h"
#include "model-helper/protocol.h"
#include "ui/app.h"

namespace tavlin::ai {

namespace {

// A write to a helper that has gone must fail with EPIPE, not end the application.
void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

std::string_view task_name(AiTask task) {
  switch (task) {
    case AiTask::Tidy:
      return "tidy";
    case AiTask::Shorter:
      return "shorter";
    case AiTask::Bullets:
      return "bullets";
    case AiTask::Todos:
      return "todos";
    case AiTask::Translate:
      return "translate";
    case AiTask::Explain:
      return "explain";
    case AiTask::Regex:
      return "regex";
    case AiTask::Check:
      return "check";
  }
  // Reached only for a value outside the named cases; it falls back to the check task.
  return "check";
}

Ai::Ai() : find_helper(helper_path) {}
Ai::~Ai() = default;
Ai::Ai(Ai&&) noexcept = default;
Ai& Ai::operator=(Ai&&) noexcept = default;

std::optional<pid_t> Ai::child_pid() const {
  if (!child) return std::nullopt;
  return child->pid();
}

// Closing the input lets the helper end; moving it to `retired` avoids running its destructor's
// bounded wait for the reader here, and the empty `child` makes the next request spawn afresh.
void Ai::drop_child() {
  if (!child) return;
  child->close_input();
  retired.push_back(std::move(child));
}

void Ai::sweep_retired() {
  // Only helpers whose reader has set `finished` are destroyed, so their destructors need not
  // wait.
  std::erase_if(retired, [](const auto& old) { return old->finished(); });
}

ui::Receiver<AiReply> Ai::request(AiTask task, std::string_view caller_text) {
  std::string text(caller_text);
  if (task == AiTask::Explain) {
    if (auto preface = cron_preface(caller_text)) text += "\n\n" + *preface;
  }
  auto [sender, receiver] = ui::channel<AiReply>();
  sweep_retired();

  if (!child) {
    auto path = find_helper ? find_helper() : std::nullopt;
    if (!path) {
      sender.send(AiReply::error(std::string(kNotInstalled)));
      return std::move(receiver);
    }
    ignore_sigpipe();
    SpawnResult spawned = spawn_with_pipes(*path);
    if (spawned.error != 0) {
      sender.send(AiReply::error(std::string(kCantStart) + std::strerror(spawned.error)));
      return std::move(receiver);
    }
    std::string error;
    // `++children_started` numbers helpers from 1, so a serial never equals the 0 that
    // `reading_child` uses for no reader.
    child = HelperChild::attach(spawned.child, ++children_started, pending, error);
    if (!child) {
      sender.send(AiReply::error(error));
      return std::move(receiver);
    }
    // A new helper asks the model afresh; what an earlier one said no longer holds.
    problem.reset();
  }

  uint64_t id = ++last_id;
  bool reader_running;
  {
    std::lock_guard lock(pending->lock);
    // Dropping the older senders ends their channels without a final reply.
    pending->replies.clear();  // older requests' channels end here
    // Checked under the lock that `fail_waiting` also takes, so either the entry is added before
    // the reader fails it, or the reader's stop is seen here.
    reader_running = pending->reading_child == child->serial();
    if (reader_running) pending->replies.emplace(id, Pending::Entry{child->serial(), sender});
  }
  if (!reader_running) {
    // Nobody would read the answer: fail now, and start afresh next time.
    drop_child();
    sender.send(AiReply::error(std::string(kStopped)));
    return std::move(receiver);
  }

  auto line = tavlin_ai::encode_request(id, task_name(task), text, preferred_language());
  bool written = line && child->write_all(*line, write_timeout);
  if (!written) {
    // An empty `line` means encoding refused the text; only a failed write retires the helper.
    if (line) drop_child();
    bool waiting;
    {
      std::lock_guard lock(pending->lock);
      // Nothing to erase means the reader already sent a final reply or failed the entry.
      waiting = pending->replies.erase(id) > 0;
    }
    // The reader may have answered already when the helper went away meanwhile.
    if (waiting) {
      sender.send(AiReply::error(line ? std::string(kStopped)
                                      : std::string("That text isn't valid UTF-8.")));
    }
  }
  return std::move(receiver);
}

bool is_availability_problem(std::string_view error) {
  for (std::string_view text : tavlin_ai::kUnavailableTexts)
    if (error == text) return true;
  // The start failure is matched by prefix because `strerror` text follows `kCantStart`.
  return error == kNotInstalled || error.starts_with(kCantStart);
}

bool Ai::note_reply(const AiReply& reply) {
  // Reports a change by comparing: with `problem` set, a Done reply resets it and returns true; a
  // repeated availability error returns false.
  auto before = problem;
  if (reply.kind == AiReply::Kind::Done) {
    problem.reset();
  } else if (reply.kind == AiReply::Kind::Error && is_availability_problem(reply.text)) {
    problem = reply.text;
  }
  return problem != before;
}

std::optional<std::filesystem::path> helper_path() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return std::nullopt;
  auto path = executable.parent_path() / "tavlin-ai";
  struct stat status {};
  // `stat` follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return path;
}

ui::Receiver<AiReply> request(ui::App& app, AiTask task, std::string_view text) {
  return app.update_global<Ai>(
      [&](Ai& ai, ui::App&) -> ui::Receiver<AiReply> { return ai.request(task, text); });
}

void note_reply(ui::App& app, const AiReply& reply) {
  const auto& remembered = app.global<Ai>().problem;
  // Only a change is worth telling the observers about.
  bool changes = (reply.kind == AiReply::Kind::Done && remembered) ||
                 (reply.kind == AiReply::Kind::Error && is_availability_problem(reply.text) &&
                  remembered != reply.text);
  if (!changes) return;
  app.update_global<Ai>([&](Ai& ai, ui::App&) { ai.note_reply(reply); });
}

std::optional<std::string> problem(ui::App& app) { return app.global<Ai>().problem; }

std::string language_code(std::string_view locale) {
  // "nb_NO.UTF-8" stops at index 2 and gives "nb"; with no separator the whole entry is kept.
  std::string_view code = locale.substr(0, locale.find_first_of("_-.@"));
  if (code.empty() || code == "C" || code == "POSIX") return "en";
  return std::string(code);
}

std::string preferred_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string_view entry(value);
    // Only the first entry of a colon list counts: "de:en" gives "de".
    return language_code(entry.substr(0, entry.find(':')));
  }
  return "en";
}

}  // namespace tavlin::ai
