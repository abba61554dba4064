// The model client against the real tavlin-ai (built beside this test, where
// `helper_path` looks) and a fake model server on 127.0.0.1; a few shell scripts stand in
// for a helper that misbehaves in ways tavlin-ai never does.
#include "app/ai/ai.h"
#include "app/ai/helper_child.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ai/cron_preface.h"
#include "testing/model_server.h"
#include "testing/temp_dir.h"
#include "ui/testing/test_platform.h"

namespace tavlin::ai {
namespace {

using namespace std::chrono_literals;
using tavlin_testing::Connection;
using tavlin_testing::Gate;
using tavlin_testing::HttpRequest;
using tavlin_testing::HttpServer;
using tavlin_testing::model_server;
using tavlin_testing::stream;
using Replies = std::vector<AiReply>;
using Kind = AiReply::Kind;

AiReply text(std::string t) { return {Kind::Text, std::move(t)}; }
AiReply done(std::string t) { return {Kind::Done, std::move(t)}; }
AiReply error(std::string_view t) { return {Kind::Error, std::string(t)}; }

// Collects the content of the second message of each chat-completion request, in the order the
// server got them; requests to any other path are skipped.
std::vector<std::string> prompts(HttpServer& server) {
  std::vector<std::string> out;
  for (auto& request : server.requests()) {
    if (request.path != "/v1/chat/completions") continue;
    out.push_back(nlohmann::json::parse(request.body)["messages"][1]["content"]);
  }
  return out;
}

// A zombie keeps its /proc entry until it is waited for, so this turns false only once the process
// has ended and been reaped.
bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  // Each entry under /proc/self/task is a thread, and its comm file holds the thread's name, which
  // the kernel cuts to 15 bytes; "tavlin-ai" fits.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

// Sets the environment before `Ai{}` is installed, and unsets the model and key variables so
// values from the surrounding shell cannot change a test; the destructor resets only the URL.
struct Client {
  ui::testing::TestApp t;

  explicit Client(const std::string& url = "") {
    ::unsetenv("TAVLIN_AI_MODEL");
    ::unsetenv("TAVLIN_AI_KEY");
    if (url.empty()) {
      ::unsetenv("TAVLIN_AI_URL");
    } else {
      ::setenv("TAVLIN_AI_URL", url.c_str(), 1);
    }
    t.app().set_global(Ai{});
  }
  ~Client() { ::unsetenv("TAVLIN_AI_URL"); }

  Ai& ai() { return t.app().global<Ai>(); }
  ui::Receiver<AiReply> request(AiTask task, std::string_view text) {
    return ai::request(t.app(), task, text);
  }

  // Waits, bounded, until `done` holds.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    // Polls rather than blocks: each round lets the app's tasks run until none can go on, so
    // replies queued for the receiver are delivered, then sleeps 1 ms; false once the deadline has
    // passed.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      t.run_until_parked();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The replies that arrive, until `count` have or the channel ends.
  Replies take(ui::Receiver<AiReply>& rx, size_t count = SIZE_MAX) {
    Replies out;
    wait_for([&] {
      while (out.size() < count) {
        auto reply = rx.try_recv();
        if (!reply) break;
        out.push_back(*reply);
      }
      // Closure is checked only after draining, so replies sent just before the channel ended are
      // not lost.
      return out.size() >= count || rx.closed();
    });
    return out;
  }
  // Every reply up to the end of the channel.
  Replies all(ui::Receiver<AiReply>& rx) { return take(rx); }
};

// A stand-in helper: a shell script.
std::filesystem::path script(const tavlin_testing::TempDir& dir, const std::string& name,
                             const std::string& body) {
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  // Replaces all permissions with read, write and execute for the owner, so the script can be run
  // through its shebang line.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(AiClient, FindsTheHelperBesideTheProgram) {
  auto path = helper_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "tavlin-ai");
  // /proc/self/exe names the running test binary, so the helper is looked for in the folder it was
  // built into.
  EXPECT_EQ(path->parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(AiClient, StreamsSnapshotsThenDone) {
  HttpServer server(model_server([](int, const HttpRequest&, Connection& c) {
    // Each text reply is the whole answer so far: "Hel", then "Hel" + "lo" = "Hello", then "Hello"
    // + " there"; the done reply repeats the final text.
    stream(c, {"Hel", "lo", " there"});
  }));
  Client client(server.url());
  auto rx = client.request(AiTask::Tidy, "helo there");
  // `last_id` counts the requests written to the helper; the first gets 1 and the later request
  // below gets 2.
  EXPECT_EQ(client.ai().last_id, 1u);
  ASSERT_TRUE(client.ai().child_pid());
  EXPECT_EQ(client.all(rx),
            (Replies{text("Hel"), text("Hello"), text("Hello there"), done("Hello there")}));
  auto names = thread_names();
  // A thread named "tavlin-ai" is looked for among this process's own threads.
  EXPECT_NE(std::find(names.begin(), names.end(), "tavlin-ai"), names.end());
  EXPECT_EQ(prompts(server), std::vector<std::string>{"helo there"});

  // The helper stays for the next request.
  pid_t pid = *client.ai().child_pid();
  auto again = client.request(AiTask::Shorter, "more");
  EXPECT_EQ(client.all(again).back().kind, Kind::Done);
  EXPECT_EQ(client.ai().child_pid(), pid);
  EXPECT_EQ(client.ai().last_id, 2u);
}

TEST(AiClient, ExplainCarriesTheCronFieldsAndOtherTasksTheTextAlone) {
  HttpServer server(
      model_server([](int, const HttpRequest&, Connection& c) { stream(c, {"ok"}); }));
  Client client(server.url());
  auto explain = client.request(AiTask::Explain, "*/5 * * * *");
  client.all(explain);
  auto tidy = client.request(AiTask::Tidy, "*/5 * * * *");
  client.all(tidy);
  EXPECT_EQ(prompts(server), (std::vector<std::string>{
                                 "*/5 * * * *\n\n" + *cron_preface("*/5 * * * *"),
                                 "*/5 * * * *",
                             }));
}

TEST(AiClient, ANewerRequestEndsTheOlderOne) {
  Gate first_gone;
  // The first connection sends one delta and then stays open; the gate opens only when the client
  // side closes it, which shows the older HTTP request was dropped rather than left to run.
  HttpServer server(model_server([&](int index, const HttpRequest&, Connection& c) {
    if (index == 0) {
      c.write(tavlin_testing::event_stream_head());
      c.write(tavlin_testing::delta_event("One"));
      if (c.wait_closed()) first_gone.open();
      return;
    }
    stream(c, {"Two"});
  }));
  Client client(server.url());
  auto first = client.request(AiTask::Explain, "first");
  // Waiting for the first delta makes sure the first request is streaming before the second one
  // starts.
  EXPECT_EQ(client.take(first, 1), Replies{text("One")});
  auto second = client.request(AiTask::Shorter, "second");
  // The older channel ends without a final reply; only the newer one is answered.
  EXPECT_EQ(client.all(first), Replies{});
  EXPECT_EQ(client.all(second), (Replies{text("Two"), done("Two")}));
  EXPECT_TRUE(first_gone.wait());
}

// Needs no model server at first: without TAVLIN_AI_URL, the helper answers with an availability
// error that `note_reply` keeps as the problem.
TEST(AiClient, RemembersAvailabilityProblemsUntilANewAnswerOrHelper) {
  Client client;  // no model server configured
  auto rx = client.request(AiTask::Tidy, "text");
  auto replies = client.all(rx);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], error("Set TAVLIN_AI_URL to a local model server to use this."));
  note_reply(client.t.app(), replies[0]);
  EXPECT_EQ(problem(client.t.app()), replies[0].text);

  // The server is started; the running helper reads the address only once, so a check
  // through it still fails, but a new helper clears what the old one said...
  HttpServer server(
      model_server([](int, const HttpRequest&, Connection& c) { stream(c, {"ok"}); }));
  ::setenv("TAVLIN_AI_URL", server.url().c_str(), 1);
  pid_t old = *client.ai().child_pid();
  ::kill(old, SIGKILL);
  // Waiting until the killed helper is reaped means the client can see it is gone when the next
  // request comes.
  ASSERT_TRUE(client.wait_for([&] { return !process_exists(old); }));
  // The first request after the helper's death only fails with `kStopped`; a replacement is
  // started by the request after it.
  auto stopped = client.request(AiTask::Check, "");
  EXPECT_EQ(client.all(stopped), Replies{error(kStopped)});
  note_reply(client.t.app(), error(kStopped));
  EXPECT_EQ(problem(client.t.app()), replies[0].text) << "a stop is no availability problem";
  auto check = client.request(AiTask::Check, "");
  // Checked before any reply arrives: starting the new helper is what clears the old problem.
  EXPECT_EQ(problem(client.t.app()), std::nullopt);
  // ...and the new helper's check answers that the model is there.
  EXPECT_EQ(client.all(check), Replies{done("available")});
}

TEST(AiClient, NoteReplyKeepsOnlyAvailabilityProblems) {
  // `before` is the stored problem when `note_reply` runs and `after` what it must be afterwards;
  // availability errors replace it, other errors and text keep it, and a done reply clears it.
  struct Case {
    AiReply reply;
    std::optional<std::string> before, after;
  } cases[] = {
      {error("Set TAVLIN_AI_URL to a local model server to use this."), std::nullopt,
       "Set TAVLIN_AI_URL to a local model server to use this."},
      {error("TAVLIN_AI_URL must name a model server on this computer."), std::nullopt,
       "TAVLIN_AI_URL must name a model server on this computer."},
      {error("The local model is still loading. Try again in a while."), "old",
       "The local model is still loading. Try again in a while."},
      {error("The local model isn't available."), "old", "The local model isn't available."},
      {error(kNotInstalled), std::nullopt, std::string(kNotInstalled)},
      {error(std::string(kCantStart) + "Permission denied"), std::nullopt,
       std::string(kCantStart) + "Permission denied"},
      {error("The local model declined to answer that."), "old", "old"},
      {error("The local model doesn't support this language."), "old", "old"},
      // A failure whose description quotes an availability text is still only a failure.
      {error("The local model couldn't answer: The local model isn't available."), "old", "old"},
      {error("The local model is busy. Try again in a moment."), "old", "old"},
      {error("The local model is busy. Try again in a moment."), std::nullopt, std::nullopt},
      {error("That's too long for the local model. Select a part and try again."), std::nullopt,
       std::nullopt},
      {error(kStopped), "old", "old"},
      {text("partial"), "old", "old"},
      {done(""), "old", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh client for each case, so the problem starts from exactly `c.before`.
    Client client;
    client.ai().problem = c.before;
    note_reply(client.t.app(), c.reply);
    EXPECT_EQ(problem(client.t.app()), c.after) << c.reply.text;
  }
}

TEST(AiClient, AKilledHelperFailsWhatWaitsAndIsReapedAndReplaced) {
  HttpServer server(model_server([&](int index, const HttpRequest&, Connection& c) {
    if (index == 0) {
      c.write(tavlin_testing::event_stream_head());
      c.write(tavlin_testing::delta_event("One"));
      c.wait_closed();
      return;
    }
    stream(c, {"Again"});
  }));
  Client client(server.url());
  auto first = client.request(AiTask::Tidy, "first");
  EXPECT_EQ(client.take(first, 1), Replies{text("One")});
  pid_t pid = *client.ai().child_pid();
  ::kill(pid, SIGKILL);
  // The request streaming when the helper was killed gets a single `kStopped` error, not a done
  // reply.
  EXPECT_EQ(client.all(first), Replies{error(kStopped)});
  // Reaped: no zombie stays behind.
  EXPECT_TRUE(client.wait_for([&] { return !process_exists(pid); }));

  auto second = client.request(AiTask::Tidy, "second");
  EXPECT_EQ(client.all(second), Replies{error(kStopped)});
  // The dead helper is dropped by this request, so no child is left until the next one starts.
  EXPECT_FALSE(client.ai().child_pid());
  auto third = client.request(AiTask::Tidy, "third");
  EXPECT_EQ(client.all(third), (Replies{text("Again"), done("Again")}));
  EXPECT_NE(client.ai().child_pid(), pid);
}

TEST(AiClient, AReaderThatStoppedWhileTheHelperRunsFailsLaterRequestsToo) {
  tavlin_testing::TempDir dir;
  // A broken line stops the reader; the helper itself goes on reading its input.
  auto broken =
      script(dir, "broken", "read line\nprintf 'bad \\377 line\\n'\nexec cat >/dev/null\n");
  Client client;
  client.ai().find_helper = [&] { return std::optional(broken); };
  auto first = client.request(AiTask::Tidy, "first");
  EXPECT_EQ(client.all(first), Replies{error(kStopped)});
  // The process is still running, so it is still the current child even though its reader has
  // stopped.
  pid_t pid = *client.ai().child_pid();

  // The write would succeed, but nobody reads the answer: fail at once.
  auto second = client.request(AiTask::Tidy, "second");
  EXPECT_EQ(client.all(second), Replies{error(kStopped)});
  // Retiring it closes its input, so `cat` ends and the process is reaped.
  EXPECT_TRUE(client.wait_for([&] { return !process_exists(pid); })) << "left as a zombie";
  auto third = client.request(AiTask::Tidy, "third");
  EXPECT_TRUE(client.ai().child_pid());
  EXPECT_NE(client.ai().child_pid(), pid);
}

TEST(AiClient, ReadsReplyLinesAsTheProtocolSays) {
  tavlin_testing::TempDir dir;
  // The id-7 line answers no waiting request and "not json" is no reply, so both are dropped; in
  // the shell the text is '\\/', which printf writes as \/, and JSON reads that as "/"; the
  // trailing \r is allowed; a line without text gives an empty text.
  auto fake = script(dir, "fake",
                     "read line\n"
                     "printf '{\"id\":7,\"kind\":\"done\",\"text\":\"stray\"}\\n'\n"
                     "printf 'not json\\n{\"id\":1,\"kind\":\"text\",\"text\":\"a\\\\/\"}\\r\\n'\n"
                     "printf '{\"id\":1,\"kind\":\"text\"}\\n'\n"
                     "printf '{\"id\":1,\"text\":\"no kind\"}'\n"
                     "exec cat >/dev/null\n");
  Client client;
  client.ai().find_helper = [&] { return std::optional(fake); };
  auto rx = client.request(AiTask::Tidy, "x");
  // The last line has no line feed; it is read once the helper's output ends.
  auto first = client.take(rx, 2);
  EXPECT_EQ(first, (Replies{text("a/"), text("")}));
  ::kill(*client.ai().child_pid(), SIGTERM);
  // The line without a kind arrives as an error carrying its text, and nothing else follows it.
  EXPECT_EQ(client.all(rx), Replies{error("no kind")});
}

TEST(AiClient, FailuresBeforeAnyRequestIsWritten) {
  tavlin_testing::TempDir dir;
  auto not_executable = dir / "tavlin-ai";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);

  Client client;
  // No helper is found: the request fails before any id is used, so `last_id` stays 0.
  client.ai().find_helper = [] { return std::optional<std::filesystem::path>(); };
  auto missing = client.request(AiTask::Tidy, "x");
  EXPECT_EQ(client.all(missing), Replies{error(kNotInstalled)});
  EXPECT_EQ(client.ai().last_id, 0u);

  client.ai().find_helper = [&] { return std::optional(not_executable); };
  auto refused = client.request(AiTask::Tidy, "x");
  // The file can be read but not run, so starting it fails with EACCES, whose system text follows
  // `kCantStart`.
  EXPECT_EQ(client.all(refused), Replies{error(std::string(kCantStart) + "Permission denied")});
  EXPECT_EQ(client.ai().last_id, 0u);
}

TEST(AiClient, AHelperThatDoesNotReadCountsAsStopped) {
  tavlin_testing::TempDir dir;
  // `sleep` never reads its input, so a write larger than the pipe buffer cannot finish.
  auto deaf = script(dir, "deaf", "exec sleep 30\n");
  Client client;
  client.ai().find_helper = [&] { return std::optional(deaf); };
  // A short write timeout makes the full pipe count as a stopped helper within 50 ms.
  client.ai().write_timeout = 50ms;
  // More than a pipe holds.
  auto rx = client.request(AiTask::Tidy, std::string(1 << 20, 'a'));
  EXPECT_EQ(client.all(rx), Replies{error(kStopped)});
  EXPECT_FALSE(client.ai().child_pid());
  // The helper still runs after its input is closed, because `sleep` ignores it, so it is kept in
  // `retired` until it ends; the test kills it and waits for the reaping.
  ASSERT_EQ(client.ai().retired.size(), 1u);
  pid_t pid = client.ai().retired[0]->pid();
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(client.wait_for([&] { return !process_exists(pid); }));
}

TEST(AiClient, TheHelperStartsWithDefaultSignalState) {
  tavlin_testing::TempDir dir;
  auto report = dir / "status";
  // Read with the shell's own builtins: while the shell forks a command it blocks every
  // signal, which a command reading the shell's status could see.
  auto probe = script(dir, "probe",
                      "while IFS= read -r line; do case \"$line\" in SigBlk:*|SigIgn:*) "
                      "printf '%s\\n' \"$line\";; esac; done < /proc/$$/status > '" +
                          report.string() +
                          "'\nread -r request\n"
                          "printf '{\"id\":1,\"kind\":\"done\",\"text\":\"\"}\\n'\n"
                          "exec cat >/dev/null\n");
  // The application blocks these in every thread.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  // Blocked in this thread before the client starts, so the helper would inherit the mask if the
  // spawn did not reset it.
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  Client client;
  client.ai().find_helper = [&] { return std::optional(probe); };
  auto rx = client.request(AiTask::Tidy, "x");
  EXPECT_EQ(client.all(rx), Replies{done("")});
  // The mask is restored only after the helper has answered, so it is in place for the whole spawn
  // and is not left for later tests.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::ifstream in(report);
  std::string name;
  // Starting at 1 makes the checks fail if the report is missing or cannot be read.
  unsigned long long blocked_mask = 1, ignored_mask = 1;
  in >> name >> std::hex >> blocked_mask >> name >> ignored_mask;
  EXPECT_EQ(blocked_mask, 0u);
  // Signals 32 and 33 are glibc's own, which it sets up afresh in every program.
  EXPECT_EQ(ignored_mask & ~0x180000000ull, 0u) << std::hex << ignored_mask;
}

TEST(AiClient, LanguageCodes) {
  struct Case {
    const char* locale;
    const char* code;
  } cases[] = {{"nb-NO", "nb"},    {"en_GB", "en"},       {"pt-BR", "pt"}, {"", "en"},
               {"C", "en"},        {"C.UTF-8", "en"},     {"POSIX", "en"}, {"-x", "en"},
               {"sr@latin", "sr"}, {"nb_NO.UTF-8", "nb"}, {"de", "de"}};
  // Only the part before the first '-', '_', '.' or '@' is kept ("nb_NO.UTF-8" gives "nb"); empty,
  // C, POSIX and a leading '-' fall back to "en".
  for (const auto& c : cases) EXPECT_EQ(language_code(c.locale), c.code) << c.locale;
}

}  // namespace
}  // namespace tavlin::ai
