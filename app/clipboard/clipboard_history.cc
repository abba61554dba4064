#include "app/clipboard/clipboard_history.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "core/settings/global.h"
#include "store/queries.h"

namespace tavlin::clipboard {

namespace {

using tavlin_store::Param;
using tavlin_store::Statement;

constexpr std::string_view kTouchSql = "UPDATE clips SET copied = ?2 WHERE id = ?1";
constexpr std::string_view kInsertSql =
    "INSERT INTO clips (text, bundle, app, copied) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kPruneSql =
    "DELETE FROM clips WHERE id NOT IN (SELECT id FROM clips ORDER BY copied DESC LIMIT ?1)";
constexpr std::string_view kDeleteSql = "DELETE FROM clips WHERE id = ?1";
constexpr std::string_view kClearSql = "DELETE FROM clips";

// Prepares, binds and runs a statement that returns no rows.
tavlin_store::Status run(const tavlin_store::Connection& db, std::string_view sql,
                         std::initializer_list<Param> params) {
  auto statement = Statement::prepare(db, sql);
  if (!statement) return statement.error();
  if (auto bound = statement.value().bind(params); !bound) return bound;
  return statement.value().run();
}

void run_reported(const tavlin_store::Connection& db, std::string_view sql,
                  std::initializer_list<Param> params) {
  if (auto done = run(db, sql, params); !done) tavlin_store::report_database_error(done.error());
}

// With secure_delete on, freed rows are zeroed in the pages; the old page images still sit
// in the write-ahead log until it is checkpointed and cut back to nothing.
void scrub_log(const tavlin_store::Connection& db) {
  int rc =
      sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    tavlin_store::report_database_error({sqlite3_errmsg(db.get())});
}

const tavlin_store::Connection& database(ui::App& app) {
  return tavlin_core::settings::global_database(app).connection;
}

void truncate(std::vector<Clip>& clips, uint64_t limit) {
  if (clips.size() > limit) clips.resize(static_cast<size_t>(limit));
}

// An id no row can have and no clip in the list has: SQLite gives rows positive ids.
int64_t unstored_id(const std::vector<Clip>& clips) {
  int64_t lowest = 0;
  for (const auto& clip : clips) lowest = std::min(lowest, clip.id);
  return lowest - 1;
}

size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool concealed(const std::vector<std::string>& types) {
  return std::any_of(types.begin(), types.end(), [](const std::string& type) {
    return std::find(kConcealedTypes.begin(), kConcealedTypes.end(), type) != kConcealedTypes.end();
  });
}

// Whether the Wayland copy is the compositor's bridge of the X11 change: soon after it, with
// its text, or with any text when the change's was not read.
bool bridges(const ClipboardHistory::XChange& change, const WaylandCopy& copy, ui::Instant now) {
  if (now - change.at > kBridgeWindow) return false;
  return !change.text_hash || (copy.text && *change.text_hash == text_hash(*copy.text));
}

// Too long to keep, or nothing but white space.
bool unfit(std::string_view text) { return text.size() > kMaxClipBytes || is_blank(text); }

}  // namespace

std::chrono::system_clock::time_point clip_time(int64_t copied_ms) {
  if (copied_ms < 0) copied_ms = 0;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(copied_ms));
}

int64_t clip_millis(std::chrono::system_clock::time_point time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

bool is_blank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto c = tavlin_base::decode_utf8(text, i);
    if (!tavlin_base::is_white_space(c.code_point)) return false;
    i += c.length;
  }
  return true;
}

ClipboardHistory ClipboardHistory::load(const tavlin_store::Connection& db, uint64_t limit,
                                        int64_t change_count) {
  ClipboardHistory history;
  history.change_count = change_count;
  auto rows = [&]() -> tavlin_store::Result<std::vector<tavlin_store::ClipRow>> {
    auto statement = Statement::prepare(db, tavlin_store::kClipsSql);
    if (!statement) return statement.error();
    if (auto bound = statement->bind({tavlin_store::limit_param(limit)}); !bound)
      return bound.error();
    return tavlin_store::read_clips(statement.value());
  }();
  if (!rows) {
    tavlin_store::report_database_error(rows.error());
    return history;
  }
  for (auto& row : rows.value())
    history.clips.push_back(Clip{std::move(row.text), std::move(row.bundle), std::move(row.app),
                                 clip_time(row.copied), row.id});
  return history;
}

void ClipboardHistory::record(ui::App& app, std::string text, std::optional<std::string> bundle,
                              std::optional<std::string> app_name,
                              std::chrono::system_clock::time_point copied) {
  const auto& db = database(app);
  const uint64_t limit = tavlin_core::settings::global_settings(app).clipboard_limit;
  const int64_t now_ms = clip_millis(copied);
  app.update_global<ClipboardHistory>([&](ClipboardHistory& history, ui::App&) {
    auto& clips = history.clips;
    ++history.revision;
    auto same = std::find_if(clips.begin(), clips.end(),
                             [&](const Clip& clip) { return clip.text == text; });
    if (same != clips.end()) {
      run_reported(db, kTouchSql, {same->id, now_ms});
      Clip moved = std::move(*same);
      clips.erase(same);
      moved.copied = clip_time(now_ms);
      clips.insert(clips.begin(), std::move(moved));
      return;
    }
    int64_t id = 0;
    if (auto done = run(db, kInsertSql,
                        {Param(text), tavlin_store::optional_text_param(bundle),
                         tavlin_store::optional_text_param(app_name), now_ms});
        !done) {
      // The clip is still shown for this run, under an id that can never delete a row.
      tavlin_store::report_database_error(done.error());
      id = unstored_id(clips);
    } else {
      id = sqlite3_last_insert_rowid(db.get());
    }
    run_reported(db, kPruneSql, {tavlin_store::limit_param(limit)});
    clips.insert(clips.begin(), Clip{std::move(text), std::move(bundle), std::move(app_name),
                                     clip_time(now_ms), id});
    truncate(clips, limit);
  });
}

Written ClipboardHistory::copy_to_pasteboard(ui::App& app, int64_t id, bool primary) {
  auto& history = app.global<ClipboardHistory>();
  auto clip = std::find_if(history.clips.begin(), history.clips.end(),
                           [&](const Clip& c) { return c.id == id; });
  if (clip == history.clips.end()) return {};
  Clip copy = *clip;
  auto* pasteboard = app.try_global<Pasteboard>();
  if (!pasteboard || !pasteboard->write_text) return {};
  const Written written = pasteboard->write_text(copy.text, primary);
  if (!written.clipboard) return written;
  int64_t count = pasteboard->change_count ? pasteboard->change_count() : 0;
  app.update_global<ClipboardHistory>([&](ClipboardHistory& h, ui::App& a) {
    h.own_change = count;
    h.change_count = count;
    h.changed_since_launch = true;
    h.handed_over.reset();
    // Should the compositor's bridge hand it back as another program's copy, it is this one.
    h.x_change = ClipboardHistory::XChange{text_hash(copy.text), a.now()};
  });
  record(app, std::move(copy.text), std::move(copy.bundle), std::move(copy.app));
  return written;
}

void ClipboardHistory::delete_clip(ui::App& app, int64_t id) {
  const auto& db = database(app);
  run_reported(db, kDeleteSql, {id});
  scrub_log(db);
  app.update_global<ClipboardHistory>([&](ClipboardHistory& history, ui::App&) {
    ++history.revision;
    std::erase_if(history.clips, [&](const Clip& clip) { return clip.id == id; });
  });
}

void ClipboardHistory::clear(ui::App& app) {
  const auto& db = database(app);
  run_reported(db, kClearSql, {});
  scrub_log(db);
  app.update_global<ClipboardHistory>([&](ClipboardHistory& history, ui::App&) {
    ++history.revision;
    history.clips.clear();
  });
}

void ClipboardHistory::set_limit(ui::App& app, const tavlin_store::Connection& db, uint64_t limit) {
  run_reported(db, kPruneSql, {tavlin_store::limit_param(limit)});
  app.update_global<ClipboardHistory>([&](ClipboardHistory& history, ui::App&) {
    if (history.clips.size() <= limit) return;
    ++history.revision;
    truncate(history.clips, limit);
  });
}

// ---- The watcher

void watch_tick(ui::App& app) {
  struct Copy {
    std::string text;
    Source source;
  };
  auto* pasteboard = app.try_global<Pasteboard>();
  auto copy = app.update_global<ClipboardHistory>([&](ClipboardHistory& history,
                                                      ui::App& a) -> std::optional<Copy> {
    if (!pasteboard || !pasteboard->change_count) return std::nullopt;
    const int64_t count = pasteboard->change_count();
    if (count == history.change_count) return std::nullopt;
    history.change_count = count;
    if (history.own_change == count) return std::nullopt;

    Source source = pasteboard->source ? pasteboard->source() : Source{};
    // Where the compositor hands X11 the Wayland clipboard again as an X11 window takes the
    // focus (wlroots), nothing changed on it: before any change since launch, that is the
    // copy from before launch.
    const bool handed_again = source.bridged && source.at_focus &&
                              pasteboard->wayland == WaylandReach::Bridged;
    const bool unchanged_since_launch = !history.changed_since_launch;
    if (!handed_again) {
      history.changed_since_launch = true;
      history.handed_over.reset();
    }
    // The bridge's copy of the Wayland clipboard, whose copy was seen there first.
    if (source.bridged && pasteboard->wayland == WaylandReach::Watched) return std::nullopt;
    // Cleared: nothing to record, and no Wayland copy to come is its bridge; the compositor
    // clears it so whenever the Wayland clipboard goes empty, as when its owner quits. An
    // X11 copy before it may still have its bridge on the way, and stays the one paired.
    if (source.unowned) return std::nullopt;
    // Whatever becomes of it here, a Wayland copy may be its bridge: its text, once read,
    // tells which.
    auto& change = history.x_change.emplace(ClipboardHistory::XChange{std::nullopt, a.now()});

    // Decided before the text is read, so a concealed copy is never held at all.
    std::optional<std::vector<std::string>> types =
        pasteboard->types ? pasteboard->types() : std::vector<std::string>{};
    if (!types) return std::nullopt;  // its owner does not answer
    const auto& settings = tavlin_core::settings::global_settings(a);
    if (concealed(*types) || !settings.clipboard_history) return std::nullopt;

    auto text = pasteboard->text ? pasteboard->text(kMaxClipBytes) : std::nullopt;
    if (!text) return std::nullopt;
    change.text_hash = text_hash(*text);
    if (source.bridged && pasteboard->wayland == WaylandReach::Bridged) {
      // Handed again with the text handed last: the same copy. With another text, a copy
      // made while X11 programs could not read it, seen late.
      if (handed_again && (unchanged_since_launch || history.handed_over == change.text_hash))
        return std::nullopt;
      history.handed_over = change.text_hash;
    }
    if (unfit(*text)) return std::nullopt;

    if (source.own) source = {std::string(kOwnBundle), std::string(kOwnName), true};
    const auto& ignored = settings.clipboard_ignored;
    if (source.bundle && std::find(ignored.begin(), ignored.end(), *source.bundle) != ignored.end())
      return std::nullopt;
    return Copy{std::move(*text), std::move(source)};
  });
  if (copy)
    ClipboardHistory::record(app, std::move(copy->text), std::move(copy->source.bundle),
                             std::move(copy->source.app));
}

void wayland_copy(ui::App& app, WaylandCopy copy) {
  // An X11 copy reaches the Wayland clipboard through the compositor: its own change is
  // looked at first, with its program as the source.
  auto* pasteboard = app.try_global<Pasteboard>();
  if (pasteboard && pasteboard->catch_up) pasteboard->catch_up();
  watch_tick(app);

  auto text = app.update_global<ClipboardHistory>(
      [&](ClipboardHistory& history, ui::App& a) -> std::optional<std::string> {
        if (copy.own) return std::nullopt;
        if (history.x_change && bridges(*history.x_change, copy, a.now())) {
          history.x_change.reset();
          return std::nullopt;
        }
        const auto& settings = tavlin_core::settings::global_settings(a);
        if (concealed(copy.types) || !settings.clipboard_history) return std::nullopt;
        if (!copy.text || unfit(*copy.text)) return std::nullopt;
        return std::move(copy.text);
      });
  if (text)
    ClipboardHistory::record(app, std::move(*text), std::nullopt, std::nullopt, copy.copied);
}

ui::Task<void> watch_clipboard(ui::App& app, ui::Receiver<ClipboardChange> changes) {
  while (auto change = co_await changes.recv()) {
    if (*change)
      wayland_copy(app, std::move(**change));
    else
      watch_tick(app);
  }
}

}  // namespace tavlin::clipboard
