#include "app/clipboard/clipboard_history.h"

#include "store/queries.h"

namespace tavlin::clipboard {

std::chrono::system_clock::time_point clip_time(int64_t copied_ms) {
  if (copied_ms < 0) copied_ms = 0;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(copied_ms));
}

ClipboardHistory ClipboardHistory::load(const tavlin_store::Connection& db, uint64_t limit,
                                        uint64_t change_count) {
  ClipboardHistory history;
  history.last_change_count = change_count;
  auto rows = [&]() -> tavlin_store::Result<std::vector<tavlin_store::ClipRow>> {
    auto statement = tavlin_store::Statement::prepare(db, tavlin_store::kClipsSql);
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
    history.clips.push_back(Clip{row.id, std::move(row.text), std::move(row.bundle),
                                 std::move(row.app), clip_time(row.copied)});
  return history;
}

}  // namespace tavlin::clipboard
