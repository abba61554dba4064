// A scripted clipboard and an app on the test backend with the settings, the database and
// the clip history installed, for the history's and the accessory's tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard/clipboard_history.h"
#include "core/settings/global.h"
#include "store/database.h"
#include "ui/testing/test_platform.h"

namespace tavlin::clipboard::testing {

struct StandInBoard {
  int64_t count = 100;
  std::optional<std::vector<std::string>> types = std::vector<std::string>{"UTF8_STRING"};
  std::optional<std::string> text;
  Source source;
  bool write_works = true;
  // The primary selection: what a copy back for a paste put there, or none.
  std::optional<std::string> primary;
  bool primary_works = true;
  bool trusted = true;
  std::vector<bool> prompts;  // each accessibility question's prompt flag
  bool paste_reaches_front = true;
  int text_reads = 0;
  // A copy the X server has announced and the watcher not yet heard of: catch_up takes it in.
  std::optional<std::pair<std::string, Source>> announced;

  // Another program copies `copied`.
  void copy(std::string copied, Source from = {},
            std::vector<std::string> offered = {"UTF8_STRING"}) {
    ++count;
    text = std::move(copied);
    source = std::move(from);
    types = std::move(offered);
  }
  // The clipboard is cleared: nobody owns it, so nobody answers.
  void clear() {
    ++count;
    text.reset();
    types.reset();
    source = Source{std::nullopt, std::nullopt, false, false, true};
  }
};

struct HistoryApp {
  ui::testing::TestApp t;
  std::shared_ptr<StandInBoard> board = std::make_shared<StandInBoard>();

  // `seed_sql` runs on the fresh database before the settings and clips are read.
  explicit HistoryApp(const std::string& seed_sql = "",
                      tavlin_store::Connection db = tavlin_store::open_in_memory()) {
    if (!seed_sql.empty()) (void)db.execute_batch(seed_sql.c_str());
    tavlin_core::settings::Database database{std::move(db)};
    auto settings = tavlin_core::settings::load_settings(database);
    auto limit = settings.clipboard_limit;
    app().set_global(std::move(settings));
    app().set_global(ClipboardHistory::load(database.connection, limit, board->count));
    app().set_global(std::move(database));
    auto b = board;
    Pasteboard p;
    p.change_count = [b] { return b->count; };
    p.types = [b] { return b->types; };
    p.text = [b](size_t) {
      ++b->text_reads;
      return b->text;
    };
    p.source = [b] { return b->source; };
    p.write_text = [b](const std::string& text, bool primary) -> Written {
      if (!b->write_works) return {};
      b->copy(text, Source{std::nullopt, std::nullopt, true});
      if (!primary || !b->primary_works) return {true, false};
      b->primary = text;
      return {true, true};
    };
    p.is_accessibility_trusted = [b](bool prompt) {
      b->prompts.push_back(prompt);
      return b->trusted;
    };
    p.paste_reaches_front = [b] { return b->paste_reaches_front; };
    p.catch_up = [b] {
      if (auto copy = std::exchange(b->announced, std::nullopt))
        b->copy(std::move(copy->first), std::move(copy->second));
    };
    app().set_global(std::move(p));
  }

  // The session's Wayland clipboard as the pasteboard reports it.
  void set_wayland(WaylandReach reach) {
    app().update_global<Pasteboard>([&](Pasteboard& p, ui::App&) { p.wayland = reach; });
  }
  // A native Wayland program copies `text` offered as `types`, seen through data control.
  void wayland_copied(std::optional<std::string> text,
                      std::vector<std::string> types = {"text/plain;charset=utf-8"},
                      bool own = false) {
    wayland_copy(app(), WaylandCopy{std::move(text), std::move(types),
                                    std::chrono::system_clock::now(), own});
  }

  ui::App& app() { return t.app(); }
  const ClipboardHistory& history() { return app().global<ClipboardHistory>(); }
  tavlin_store::Connection& db() {
    return tavlin_core::settings::global_database(app()).connection;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& clip : history().clips) out.push_back(clip.text);
    return out;
  }
  // The table's texts, newest first.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto statement = tavlin_store::Statement::prepare(
        db(), "SELECT text FROM clips ORDER BY copied DESC, id DESC");
    while (statement && statement.value().step().value_or(false))
      out.push_back(statement.value().text_column(0).value_or("?"));
    return out;
  }
  void set(const std::function<void(tavlin_core::settings::Settings&)>& change) {
    tavlin_core::settings::change_settings(app(), change);
  }
  // Another program copies `text` and the watcher looks.
  void copied(std::string text, Source from = {},
              std::vector<std::string> offered = {"UTF8_STRING"}) {
    board->copy(std::move(text), std::move(from), std::move(offered));
    watch_tick(app());
  }
};

}  // namespace tavlin::clipboard::testing
